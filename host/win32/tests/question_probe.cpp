// Asks one yes/no question, from a worker thread as the update flow does,
// and prints the answer ("yes" or "no") on standard output:
//   question_probe.exe <title> <message>
#include <windows.h>

#include <cstdio>
#include <thread>

#include "host/win32/message_box.hpp"
#include "host/win32/utf16.hpp"

int wmain(int count, wchar_t** arguments) {
  if (count != 3) return 2;
  using namespace vidloom::win32;
  const auto title = to_utf8(arguments[1]);
  const auto message = to_utf8(arguments[2]);
  if (!title || !message) return 2;
  int status = 0;
  std::thread worker([&] {
    const auto answer = ask_yes_no(nullptr, *title, *message);
    if (!answer) {
      std::fprintf(stderr, "%s\n", answer.error().c_str());
      status = 1;
      return;
    }
    std::printf("%s\n", *answer == YesNoAnswer::Yes ? "yes" : "no");
  });
  worker.join();
  std::fflush(stdout);
  return status;
}
