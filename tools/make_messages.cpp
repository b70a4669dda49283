// Build step: turns the UTF-8 message catalogue into messages.h, a header of
// Shift-JIS (code page 932) byte strings, one constant per text.
//
//   make_messages <catalogue.txt> <messages.h>
//
// A text that cannot be written in code page 932 stops the build.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CatalogueEntry {
  std::string name;
  std::string text;  // UTF-8, escapes resolved
  int exit_code;     // of a run the text ends; -1 for none
  int line;
};

bool Unescape(const std::string& quoted, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == quoted.size()) return false;
    switch (quoted[i]) {
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

bool ToShiftJis(const std::string& utf8, std::string& sjis) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> in(utf8.begin(), utf8.end());
  std::vector<char> out(utf8.size() * 2 + 16);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
  sjis.assign(out.data(), out_ptr);
  return true;
}

// The exit code column: 0 to 4, or "-" for a text that ends no run.
bool ParseExitCode(const std::string& column, int& code) {
  if (column == "-") {
    code = -1;
    return true;
  }
  if (column.size() != 1 || column[0] < '0' || column[0] > '4') return false;
  code = column[0] - '0';
  return true;
}

bool ParseCatalogue(std::istream& in, std::vector<CatalogueEntry>& entries) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t name_end = line.find_first_of(" \t", start);
    std::size_t code_start = line.find_first_not_of(" \t", name_end);
    std::size_t code_end = line.find_first_of(" \t", code_start);
    std::size_t open = line.find('"');
    std::size_t close = line.rfind('"');
    if (name_end == std::string::npos || code_end == std::string::npos || open == std::string::npos ||
        close <= open || code_end > open) {
      std::cerr << "catalogue line " << number << ": expected: name code \"text\"\n";
      return false;
    }
    CatalogueEntry entry{line.substr(start, name_end - start), {}, -1, number};
    if (!ParseExitCode(line.substr(code_start, code_end - code_start), entry.exit_code)) {
      std::cerr << "catalogue line " << number << ": the exit code is 0 to 4 or -\n";
      return false;
    }
    if (!Unescape(line.substr(open + 1, close - open - 1), entry.text)) {
      std::cerr << "catalogue line " << number << ": unknown escape\n";
      return false;
    }
    entries.push_back(entry);
  }
  return true;
}

std::string OctalLiteral(const std::string& bytes) {
  std::string literal = "\"";
  char buffer[8];
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      literal += static_cast<char>(b);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\%03o", b);
      literal += buffer;
    }
  }
  return literal + "\"";
}

// "@VERSION@" in a text stands for the project's version (the banner's).
void ReplaceVersion(std::string& text, const std::string& version) {
  static const std::string kPlaceholder = "@VERSION@";
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + version.size())) {
    text.replace(at, kPlaceholder.size(), version);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_messages catalogue.txt messages.h version\n";
    return 2;
  }
  const std::string version = argv[3];
  std::ifstream in(argv[1]);
  std::vector<CatalogueEntry> entries;
  if (!in || !ParseCatalogue(in, entries)) return 1;

  std::ostringstream header;
  header << "// Made by make_messages from messages.txt: do not edit.\n"
         << "// Every text is in Shift-JIS (code page 932), as the system writes it.\n"
         << "#pragma once\n\n#include \"common/fault.h\"\n\nnamespace msg {\n\n";
  for (CatalogueEntry& entry : entries) {
    ReplaceVersion(entry.text, version);
    std::string sjis;
    if (!ToShiftJis(entry.text, sjis)) {
      std::cerr << "catalogue line " << entry.line << ": " << entry.name
                << " cannot be written in code page 932\n";
      return 1;
    }
    header << "inline constexpr char " << entry.name << "[] = " << OctalLiteral(sjis) << ";\n";
  }
  header << "\n}  // namespace msg\n\n"
         << "// The texts that end a run, with their exit codes.\nnamespace fault_text {\n\n";
  static const char* const kExitCodeNames[] = {"kNormal", "kUsage", "kParameter", "kJpegData",
                                               "kDisplay"};
  for (const CatalogueEntry& entry : entries) {
    if (entry.exit_code < 0) continue;
    header << "inline constexpr FaultText " << entry.name << "{msg::" << entry.name
           << ", ExitCode::" << kExitCodeNames[entry.exit_code] << "};\n";
  }
  header << "\n// Every text above, in the catalogue's order.\n"
         << "inline constexpr const FaultText* kEveryFaultText[] = {\n";
  for (const CatalogueEntry& entry : entries) {
    if (entry.exit_code >= 0) header << "    &" << entry.name << ",\n";
  }
  header << "};\n\n}  // namespace fault_text\n";

  std::ofstream out(argv[2], std::ios::binary);
  out << header.str();
  return out ? 0 : 1;
}
