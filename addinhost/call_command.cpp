// call_command.cpp - CallCommand.
#include "call_command.h"

#include <cstdio>

#include "addin/host/arguments.h"

namespace addinhost {

namespace {

using addin::host::Argument;

void AppendUtf8(std::string& s, unsigned char c) {
  s += addin::host::Latin1ToUtf8(std::string(1, static_cast<char>(c)));
}

}  // namespace

std::string CallCommand(const std::string& library, const std::string& exportName,
                        const std::vector<Argument>& args) {
  // $'...' takes \xHH as a byte: control bytes go as themselves, and C1
  // controls as their two UTF-8 bytes, so the tool reads them back as ISO
  // 8859-1 bytes 0x80..0x9F.
  auto quote = [](const std::string& utf8OrLatin1, bool latin1) {
    std::string q = "$'";
    for (const char ch : utf8OrLatin1) {
      const auto c = static_cast<unsigned char>(ch);
      char hex[16];
      if (c == '\'' || c == '\\') {
        q += '\\';
        q += ch;
      } else if (c < 0x20 || c == 0x7F) {
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        q += hex;
      } else if (latin1 && c >= 0x80 && c <= 0x9F) {
        std::snprintf(hex, sizeof hex, "\\xC2\\x%02X", c);
        q += hex;
      } else if (latin1 && c >= 0x80) {
        AppendUtf8(q, c);
      } else {
        q += ch;
      }
    }
    return q + "'";
  };
  std::string s = "addinhost call ";
  s += quote(library, false);
  s += ' ';
  s += quote(exportName, true);
  s += " --";
  for (const Argument& a : args) {
    s += ' ';
    if (const auto* number = std::get_if<double>(&a)) {
      s += addin::host::NumberText(*number);
    } else if (const auto* text = std::get_if<std::string>(&a)) {
      // A leading @ would name a file; @@ stands for the @ itself.
      const bool at = !text->empty() && (*text)[0] == '@';
      s += quote(at ? "@" + *text : *text, true);
    } else {
      return "";
    }
  }
  return s;
}

}  // namespace addinhost
