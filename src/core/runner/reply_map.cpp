/*
 * Writes each reply into two maps, its own and the runner's, and reads back from the runner's
 * while that holds anything.
 */
#include "core/runner/reply_map.h"

#include "core/runner/command_execution_controller.h"
#include "core/util/service_slot.h"

namespace {
ServiceSlot<ReplyMap> g_replyMap("ReplyMap");
}  // namespace

void ReplyMap::initInstance() { g_replyMap.create(new ReplyMap()); }

void ReplyMap::freeInstance() { g_replyMap.free(); }

ReplyMap& ReplyMap::instance() { return g_replyMap.get(); }

void ReplyMap::addResponseData(const QString& key, const QString& value) {
  m_responseData.insert(key, value);
  m_responseData.insert(kLastResponse, value);
  CommandExecutionController& runner = CommandExecutionController::instance();
  runner.putResponseData(key, value);
  runner.putResponseData(kLastResponse, value);
}

QMap<QString, QString> ReplyMap::getResponseMap() const {
  const QMap<QString, QString> runnerData = CommandExecutionController::instance().responseData();
  // The choice is made for the whole map, not key by key: a single runner entry hides all of this
  // map's, including what setLastResponse put there.
  return runnerData.isEmpty() ? m_responseData : runnerData;
}
