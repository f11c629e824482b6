#pragma once
#include <qcoro/qcorotask.h>
#include <functional>

namespace testsupport {

// A yes/no question of a page (leave a changed page, drop a changed file) answered as the test says; counts how
// often it was asked.
struct ScriptedQuestion {
  bool answer = false;
  int asked = 0;
  std::function<QCoro::Task<bool>()> function() {
    return [this]() -> QCoro::Task<bool> { return reply(this); };
  }
  static QCoro::Task<bool> reply(ScriptedQuestion* question) {
    ++question->asked;
    co_return question->answer;
  }
};

}  // namespace testsupport
