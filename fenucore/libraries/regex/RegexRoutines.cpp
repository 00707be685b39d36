#include "fenucore/libraries/regex/RegexRoutines.h"

#include <algorithm>
#include <string>

namespace FENU_Regex {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The replacement of one match: format with its "$" forms filled in.
void appendReplacement(std::string& out, std::string_view format, std::string_view subject,
                       const RegexMatch& match) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '$' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char next = format[i + 1];
    if (next == '$') {
      out.push_back('$');
    } else if (next == '&') {
      out.append(match.text(subject, 0));
    } else if (next == '`') {
      out.append(subject.substr(0, match.start()));
    } else if (next == '\'') {
      out.append(subject.substr(match.end()));
    } else if (isDigit(next)) {
      std::size_t group = static_cast<std::size_t>(next - '0');
      if (i + 2 < format.size() && isDigit(format[i + 2])) {
        group = group * 10 + static_cast<std::size_t>(format[i + 2] - '0');
        ++i;
      }
      if (group < match.pairs()) out.append(match.text(subject, group));
    } else {
      out.push_back('$');
      continue;  // the byte after it is copied as it stands
    }
    ++i;
  }
}

}  // namespace

bool matchRegex(const kvu::kvuStdString& text, const kvu::kvuStdString& pattern, bool ignoreCase) {
  const auto& regex = getCachedRegex(pattern.view(), regexFlags(ignoreCase));
  return findMatch(*regex, text.view(), 0, MatchMode::Whole).has_value();
}

int64_t findRegexPosition(const kvu::kvuStdString& text, const kvu::kvuStdString& pattern, bool ignoreCase) {
  const auto& regex = getCachedRegex(pattern.view(), regexFlags(ignoreCase));
  const std::optional<RegexMatch> match = findMatch(*regex, text.view());
  return match ? static_cast<int64_t>(match->start()) : -1;
}

kvu::kvuStdString replaceRegex(const kvu::kvuStdString& text, const kvu::kvuStdString& pattern,
                               const kvu::kvuStdString& replacement, bool ignoreCase) {
  const auto& regex = getCachedRegex(pattern.view(), regexFlags(ignoreCase));
  const std::string_view subject = text.view();
  const std::string_view format = replacement.view();
  std::string out;
  std::size_t copied = 0;  // the bytes before this are in out
  std::size_t from = 0;    // where the next match is sought
  bool afterEmpty = false;
  for (;;) {
    std::optional<RegexMatch> match;
    if (afterEmpty) {
      match = findMatch(*regex, subject, from, MatchMode::NonEmptyAtStart);
      afterEmpty = false;
      if (!match) {
        if (from >= subject.size()) break;
        ++from;
        continue;
      }
    } else {
      match = findMatch(*regex, subject, from);
      if (!match) break;
    }
    // A match never begins before the place it was sought from; the clamps
    // only keep the copies inside the text whatever the engine reports.
    const std::size_t start = std::max(match->start(), copied);
    const std::size_t end = std::max(match->end(), start);
    out.append(subject.substr(copied, start - copied));
    appendReplacement(out, format, subject, *match);
    copied = from = end;
    afterEmpty = start == end;
  }
  out.append(subject.substr(copied));
  return kvu::kvuStdString(out);
}

}  // namespace FENU_Regex
