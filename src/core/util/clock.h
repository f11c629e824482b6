#pragma once
#include <QDateTime>
#include <functional>

// The one source of "now" and of the long waits, so tests can move time and shorten countdowns.
namespace clock_source {

QDateTime now();
qint64 nowMs();
// Replaces the clock (tests); an empty function restores the system clock.
void setNowFunction(std::function<QDateTime()> fn);

// A named duration of the system (countdowns, retry cycles, validity periods), scaled for tests.
int scaledMs(int specifiedMs);
// 1.0 normally; tests set e.g. 0.01 so a 30 s countdown takes 300 ms.
void setTimeScale(double scale);
double timeScale();

}  // namespace clock_source
