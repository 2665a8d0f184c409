//===- TypeName.cpp -------------------------------------------------------===//
#include "kesto/TypeName.h"

using namespace kesto;

std::string kesto::detail::typeNameFromSignature(StringRef signature) {
  // The signature reads "... [with T = Name; ...]" (GCC) or "... [T = Name]".
  StringRef key = "T = ";
  size_t start = signature.find(key);
  if (start == StringRef::npos)
    return "UNKNOWN_TYPE";
  StringRef name = signature.drop_front(start + key.size());
  // The name ends at the ';' or ']' closing the substitution list, which is
  // never inside nested brackets of the name itself.
  int depth = 0;
  size_t end = name.size();
  for (size_t i = 0; i < name.size() && end == name.size(); ++i) {
    switch (name[i]) {
    case '<':
    case '(':
    case '[':
    case '{':
      ++depth;
      break;
    case '>':
    case ')':
    case '}':
      --depth;
      break;
    case ']':
      if (depth == 0)
        end = i;
      else
        --depth;
      break;
    case ';':
      if (depth == 0)
        end = i;
      break;
    default:
      break;
    }
  }
  name = name.take_front(end);

  std::string result;
  result.reserve(name.size() + 16);
  StringRef gccAnon = "{anonymous}";
  while (!name.empty()) {
    if (name.consume_front(gccAnon)) {
      result += "(anonymous namespace)";
      continue;
    }
    // Compilers differ in closing nested template arguments ("> >" or
    // ">>"); names read the same everywhere, in the second spelling.
    if (name.front() == ' ' && !result.empty() && result.back() == '>' &&
        name.size() > 1 && name[1] == '>') {
      name = name.drop_front();
      continue;
    }
    result.push_back(name.front());
    name = name.drop_front();
  }
  return result;
}
