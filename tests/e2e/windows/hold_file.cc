// Holds a file open as another program would that lets others read it
// but not write it: opened for reading and writing, shared for reading
// only. Says "held" on standard output once the file is open, and keeps
// it open until its standard input ends.
//
//     hold_file.exe PATH
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 125;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 126;
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr)) return 127;
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
