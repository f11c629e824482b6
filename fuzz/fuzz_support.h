#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

struct AppServices;

// What every fuzz program shares: one application object, the tool's process-wide services, and a working
// folder of its own (a fresh temporary one, with the preference file inside it), made on the first input.
namespace fuzzsupport {

// Prepares the process once; later calls do nothing.
void init();
// The process-wide services (made by init()).
const AppServices& services();
// The working folder (also the current directory).
QString workDir();
// The input as bytes (not copied: valid while the input is).
QByteArray bytes(const uint8_t* data, size_t size);
// Writes bytes to a file (a relative name is below the working folder), its folders made; the absolute path.
QString writeFile(const QString& name, const QByteArray& bytes);
// Ends the process with a message when a property of the parser does not hold; libFuzzer keeps the input.
[[noreturn]] void fail(const QString& what);
inline void check(bool holds, const QString& what) {
  if (!holds) fail(what);
}

// Splits an input into parts at a byte that seldom occurs in text, so one input carries several texts.
class InputPieces {
 public:
  InputPieces(const uint8_t* data, size_t size) : m_data(reinterpret_cast<const char*>(data)), m_size(size) {}
  // The next part (empty once the input is used up).
  QByteArray next();
  // The first byte of the next part, as a choice among count ones (0 when nothing is left); the byte is taken.
  int choose(int count);
  bool atEnd() const { return m_pos >= m_size; }

 private:
  const char* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// The largest answers' shape: prefix, then a list of element repeated a number of times the input chooses (up to
// 2,000,000, or a little beyond the reader's size limit); "]}" closes it. Empty for an empty element or count.
QByteArray repeatedAnswer(const QByteArray& prefix, const QByteArray& element, InputPieces& parts);

}  // namespace fuzzsupport
