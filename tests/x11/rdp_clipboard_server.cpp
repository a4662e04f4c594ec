// A remote-desktop server with a clipboard and nothing else, for the remote paste tests: it
// accepts one client on 127.0.0.1, takes part in the clipboard channel and reports on standard
// output, one line each:
//   "listening"                     the port is open
//   "ready"                         the client's clipboard channel answered (capabilities)
//   "formats <unix-ms> <count>"     the client announced a new clipboard
//   "ctrl+v <unix-ms>"              the client forwarded Control+V; the server then asks for text
//   "pasted <text>"                 the client's answer, as UTF-8
//   rdp_clipboard_server PORT DIRECTORY   (a certificate is made in DIRECTORY)
#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/server/cliprdr.h>
#include <winpr/ssl.h>
#include <winpr/string.h>
#include <winpr/tools/makecert.h>
#include <winpr/winsock.h>
#include <winpr/wtsapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Serves one client: main pumps the listener until onAccepted stores a peer in `state`, then
// servePeer pumps that peer and the channel manager until one of them stops. The connection and
// keyboard callbacks only set fields of `state`, and servePeer's loop acts on them. A paste
// therefore goes from onKeyboard through `pasteAsked` to a data request sent by the loop, and ends
// in onClientFormatDataResponse. The clipboard callbacks use none of that state; they report and,
// for a format list, answer.
constexpr UINT16 kScancodeControl = 0x1D;
constexpr UINT16 kScancodeV = 0x2F;
constexpr UINT32 kUnicodeText = 13;  // CF_UNICODETEXT

long long unixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe is held in a block buffer, so without the flush a test waiting for a line
  // would not see it in time.
  std::fflush(stdout);
}

struct ServerState {
  // Set once by onAccepted and never cleared: it ends main's wait and makes onAccepted refuse
  // later clients.
  freerdp_peer* peer = nullptr;
  // Null until servePeer's loop finds the channel joined; onKeyboard ignores Control+V until then.
  CliprdrServerContext* clipboard = nullptr;
  bool controlDown = false;
  bool activated = false;   // channels may carry data only from here on
  bool pasteAsked = false;  // Control+V seen, text not yet asked for
};
ServerState state;

UINT onClientCapabilities(CliprdrServerContext*, const CLIPRDR_CAPABILITIES*) {
  report("ready");
  return CHANNEL_RC_OK;
}

UINT onClientFormatList(CliprdrServerContext* context, const CLIPRDR_FORMAT_LIST* list) {
  report("formats " + std::to_string(unixMs()) + " " + std::to_string(list->numFormats));
  CLIPRDR_FORMAT_LIST_RESPONSE response{};
  response.msgType = CB_FORMAT_LIST_RESPONSE;
  response.msgFlags = CB_RESPONSE_OK;
  return context->ServerFormatListResponse(context, &response);
}

UINT onClientFormatDataResponse(CliprdrServerContext*, const CLIPRDR_FORMAT_DATA_RESPONSE* data) {
  // A refusal still gives a line starting with "pasted", so a reader waiting for that prefix stops
  // waiting.
  if (data->msgFlags != CB_RESPONSE_OK) {
    report("pasted-failed");
    return CHANNEL_RC_OK;
  }
  // `dataLen` counts bytes while the conversion takes UTF-16 units. "Hi" with its terminator is 6
  // bytes, so 3 units; the loop below drops the zero and converts 2.
  const auto* wide = reinterpret_cast<const WCHAR*>(data->requestedFormatData);
  int units = static_cast<int>(data->dataLen / sizeof(WCHAR));
  while (units > 0 && wide[units - 1] == 0) --units;
  char* utf8 = nullptr;
  ConvertFromUnicode(CP_UTF8, 0, wide, units, &utf8, 0, nullptr, nullptr);
  // A conversion that leaves no buffer is reported as an empty text.
  report(std::string("pasted ") + (utf8 ? utf8 : ""));
  std::free(utf8);
  return CHANNEL_RC_OK;
}

// Looks only at the release bit of `flags`, so Control counts as held from its press to its
// release, and each V press in between, a repeat included, is reported.
BOOL onKeyboard(rdpInput*, UINT16 flags, UINT16 code) {
  bool down = (flags & KBD_FLAGS_RELEASE) == 0;
  if (code == kScancodeControl) state.controlDown = down;
  if (code == kScancodeV && down && state.controlDown && state.clipboard) {
    report("ctrl+v " + std::to_string(unixMs()));
    state.pasteAsked = true;
  }
  return TRUE;
}

BOOL onPostConnect(freerdp_peer*) {
  return TRUE;
}
BOOL onActivate(freerdp_peer*) {
  state.activated = true;
  return TRUE;
}

BOOL onAccepted(freerdp_listener*, freerdp_peer* peer) {
  if (state.peer) return FALSE;  // one client
  state.peer = peer;
  return TRUE;
}

// Writes the `server.crt` and `server.key` that servePeer loads. The output name is set before
// either file is written, and the chain stops at the first step that fails.
bool makeCertificate(const std::string& directory) {
  char* argv[] = {const_cast<char*>("makecert"), const_cast<char*>("-rdp"),
                  const_cast<char*>("-live"),    const_cast<char*>("-silent"),
                  const_cast<char*>("-y"),       const_cast<char*>("1")};
  std::string path = directory;
  std::string name = "server";
  MAKECERT_CONTEXT* makecert = makecert_context_new();
  bool ok = makecert && makecert_context_process(makecert, 6, argv) >= 0 &&
            makecert_context_set_output_file_name(makecert, name.data()) == 1 &&
            makecert_context_output_certificate_file(makecert, path.data()) == 1 &&
            makecert_context_output_private_key_file(makecert, path.data()) == 1;
  makecert_context_free(makecert);
  return ok;
}

// Returns 1 when the setup of the peer or of its clipboard fails, 0 once the connection has ended.
int servePeer(freerdp_peer* peer, const std::string& directory) {
  if (!freerdp_peer_context_new(peer)) return 1;
  rdpSettings* settings = peer->settings;
  // The settings own their strings and free them with the peer's context, so each gets a copy of
  // its own.
  settings->CertificateFile = _strdup((directory + "/server.crt").c_str());
  settings->PrivateKeyFile = _strdup((directory + "/server.key").c_str());
  settings->RdpKeyFile = _strdup((directory + "/server.key").c_str());
  settings->RdpSecurity = TRUE;
  settings->EncryptionLevel = ENCRYPTION_LEVEL_CLIENT_COMPATIBLE;
  settings->TlsSecurity = TRUE;
  // Without network level authentication the client needs no account that this server would have
  // to check.
  settings->NlaSecurity = FALSE;
  peer->PostConnect = onPostConnect;
  peer->Activate = onActivate;
  peer->input->KeyboardEvent = onKeyboard;
  HANDLE channels = WTSOpenServerA(reinterpret_cast<LPSTR>(peer->context));
  if (!peer->Initialize(peer)) return 1;
  for (;;) {
    HANDLE handles[32];
    // At most 31 handles for the peer leave the last of the 32 slots for the channel manager's
    // event.
    DWORD count = peer->GetEventHandles(peer, handles, 31);
    if (count == 0) break;
    handles[count++] = WTSVirtualChannelManagerGetEventHandle(channels);
    // One signalled handle is enough to wake the loop, which then lets both the peer and the
    // channel manager do their work.
    if (WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_FAILED) break;
    if (!peer->CheckFileDescriptor(peer)) break;
    if (!WTSVirtualChannelManagerCheckFileDescriptor(channels)) break;
    // This is a flag, not a count: two presses of V handled in the same pass lead to one request.
    if (state.pasteAsked) {
      // Asked outside the input callback, which runs inside the transport's own check.
      state.pasteAsked = false;
      CLIPRDR_FORMAT_DATA_REQUEST request{};
      request.msgType = CB_FORMAT_DATA_REQUEST;
      request.dataLen = 4;  // the format id
      request.requestedFormatId = kUnicodeText;
      state.clipboard->ServerFormatDataRequest(state.clipboard, &request);
    }
    // Checked on every pass, because activation and the joining of the channel must both have
    // happened; the null check makes the context only once. The callbacks are set before Start, so
    // the client's first messages find them.
    if (state.activated && !state.clipboard &&
        WTSVirtualChannelManagerIsChannelJoined(channels, "cliprdr")) {
      state.clipboard = cliprdr_server_context_new(channels);
      state.clipboard->rdpcontext = peer->context;
      state.clipboard->ClientCapabilities = onClientCapabilities;
      state.clipboard->ClientFormatList = onClientFormatList;
      state.clipboard->ClientFormatDataResponse = onClientFormatDataResponse;
      if (state.clipboard->Start(state.clipboard) != CHANNEL_RC_OK) return 1;
    }
  }
  // Taken down in the reverse order of setup: the clipboard uses `channels`, which was opened on
  // the peer's context.
  if (state.clipboard) {
    state.clipboard->Stop(state.clipboard);
    cliprdr_server_context_free(state.clipboard);
  }
  peer->Disconnect(peer);
  WTSCloseServer(channels);
  freerdp_peer_context_free(peer);
  freerdp_peer_free(peer);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int port = std::atoi(argv[1]);
  const std::string directory = argv[2];
  // The WTS functions go through this table, so it is registered before servePeer calls any of
  // them.
  WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());
  winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0 || !makeCertificate(directory)) return 1;

  freerdp_listener* listener = freerdp_listener_new();
  listener->PeerAccepted = onAccepted;
  if (!listener->Open(listener, "127.0.0.1", static_cast<UINT16>(port))) return 1;
  report("listening");
  while (!state.peer) {
    HANDLE handles[32];
    DWORD count = listener->GetEventHandles(listener, handles, 32);
    if (count == 0 || WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_FAILED ||
        !listener->CheckFileDescriptor(listener))
      return 1;
  }
  // Only the listening socket goes; the accepted peer has its own connection and is served below.
  listener->Close(listener);
  freerdp_listener_free(listener);
  return servePeer(state.peer, directory);
}
