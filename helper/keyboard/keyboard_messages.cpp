#include "helper/keyboard/keyboard_messages.h"

namespace corvane::helper {
namespace {

const char* text(bool value) {
  return value ? "true" : "false";
}

}  // namespace

std::string staleKeyMessage(std::int64_t keyCode) {
  return "[clavier] Touche " + std::to_string(keyCode) +
         " crue maintenue mais relâchée après interruption du tap, rattrapage";
}

std::string swallowRefusedMessage(std::int64_t keyCode) {
  return "[clavier] Touche " + std::to_string(keyCode) +
         " déjà réservée par une autre application : elle ne sera pas avalée";
}

std::string disagreementMessage(std::int64_t keyCode, bool sessionKeyDown, bool hardwareFlag,
                                bool sessionFlag) {
  return "[clavier] Touche " + std::to_string(keyCode) +
         " lue relâchée mais tap intact, dictée conservée (keyState hid=false session=" +
         text(sessionKeyDown) + ", flags hid=" + text(hardwareFlag) +
         " session=" + text(sessionFlag) + ")";
}

}  // namespace corvane::helper
