#include "bluetooth/events.h"

#include <nlohmann/json.hpp>

#include "common/line_channel.h"

namespace corvane::bluetooth {

namespace {

using nlohmann::json;

json orNull(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

struct PayloadBuilder {
  json operator()(const ev::Log& e) const { return {{"type", "log"}, {"message", e.message}}; }
  json operator()(const ev::Status& e) const {
    return {{"type", "status"},       {"bt", e.bt},       {"connected", e.connected},
            {"name", orNull(e.name)}, {"known", e.known}, {"armed", e.armed}};
  }
  json operator()(const ev::ScanResult& e) const {
    json object = {{"type", "scanResult"}, {"found", e.found}};
    if (!e.found) object["reason"] = e.reason;
    return object;
  }
  json operator()(const ev::Connected& e) const {
    return {{"type", "connected"},
            {"name", orNull(e.name)},
            {"layout", e.layout},
            {"maxWrite", e.maxWrite}};
  }
  json operator()(const ev::Disconnected& e) const {
    return {{"type", "disconnected"}, {"reason", e.reason}};
  }
  json operator()(const ev::Notify& e) const {
    return {{"type", "notify"}, {"ch", e.ch}, {"hex", e.hex}};
  }
  json operator()(const ev::WriteResult& e) const {
    json object = {{"type", "writeResult"}, {"id", e.id}, {"ok", !e.error}};
    if (e.error || e.answeredByDevice) object["error"] = orNull(e.error);
    return object;
  }
};

}  // namespace

std::string encodeEvent(const BluetoothEvent& event) {
  return compactJson(std::visit(PayloadBuilder{}, event));
}

}  // namespace corvane::bluetooth
