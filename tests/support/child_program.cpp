// The child program of child_process_test: does one thing that RunChild must
// observe, chosen by its first argument.
//   args <a>...     writes each argument followed by a NUL byte
//   exit <n>        exits with n
//   overrun <n>     fills a GuardedBuffer of n bytes, writes "filled\n", then
//                   writes one byte past its end
//   hang            never ends
//   late <ms>       waits ms milliseconds, writes "late\n", then never ends
//   flood <n>       writes n bytes, byte i being i % 251
//   self            writes ExecutablePath()
//   echo            reads all of its standard input, then writes it out
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "addin/host/guarded_buffer.h"
#include "addin/isolation/process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  addin::isolation::ReportCrashesAsExitCodes();
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) return 100;
  const std::string mode = argv[1];
  const std::size_t n = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, stdout);
  } else if (mode == "exit") {
    return static_cast<int>(n);
  } else if (mode == "overrun") {
    const addin::host::GuardedBuffer buffer(n);
    std::memset(buffer.data(), 'x', n);
    std::fputs("filled\n", stdout);
    std::fflush(stdout);
    volatile char* end = buffer.data() + n;
    *end = 'x';
    return 101;
  } else if (mode == "hang") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  } else if (mode == "late") {
    std::this_thread::sleep_for(std::chrono::milliseconds(n));
    std::fputs("late\n", stdout);
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  } else if (mode == "flood") {
    for (std::size_t i = 0; i < n; ++i) std::fputc(static_cast<int>(i % 251), stdout);
  } else if (mode == "self") {
    std::fputs(addin::isolation::ExecutablePath().c_str(), stdout);
  } else if (mode == "echo") {
    std::string input;
    for (int c; (c = std::fgetc(stdin)) != EOF;) input += static_cast<char>(c);
    std::fwrite(input.data(), 1, input.size(), stdout);
  } else {
    return 100;
  }
  return 0;
}
