// The ini settings of clfenu and the -options listing.
#include <ostream>
#include <string>

#include "fenucore/util/StringOperations.h"
#include "hosts/cli/CommandLineOptions.h"

namespace FENU_Command_Line {

namespace {

int64_t iniNumber(const kvu::kvuStdString& value, int64_t defaultValue) {
  return kvu::toInt64OrDefault(value.c_str(), defaultValue);
}

// Changes A to Z only, independent of the locale; other bytes pass through.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The text after the first '=' of value and the text before it; npos when
// there is none.
struct Assignment {
  // Splits at the first '=' only: "A=b=c" gives the name "A" and the value "b=c". text is a view
  // into the setting's own string, so an Assignment must not outlive it.
  explicit Assignment(const kvu::kvuStdString& value) : text(value.view()), eq(text.find('=')) {}
  bool hasEquals() const { return eq != std::string_view::npos; }
  std::string name() const { return kvu::trim(text.substr(0, eq)); }
  // Call only when hasEquals() is true: without an '=', eq + 1 wraps round to 0 and the whole text
  // would come back as the value.
  std::string value() const { return kvu::trim(text.substr(eq + 1)); }

  std::string_view text;
  std::size_t eq;
};

const char* const kSeparator = "#------------------------------------------------";

}  // namespace

// Applies the ini settings to the option fields. Read errors are reported together before anything
// is applied. After that the first bad entry ends the reading, and the fields set by earlier
// entries keep their new values.
bool CommandLineOptions::readIniSettings(const kvu::IniFile& settings) {
  if (!settings.errors.empty()) {
    kvu::kvuStdString message("Config files errors: ");
    for (const kvu::kvuStdString& error : settings.errors) {
      message += "\n      ";
      message += error;
    }
    return fail(message);
  }

  for (const auto& entry : settings.getSection("command-line").items) {
    const kvu::kvuStdString& key = entry.first;
    const kvu::kvuStdString& value = entry.second.value;
    const std::string_view k = key.view();
    // Appends the offending entry to the text, as in "Unknown configuration option [command-line]
    // foo = 1".
    auto problem = [&](const char* text) { return fail(kvu::kvuStdString(text) + key.c_str() + " = " + value.c_str()); };

    // The key only marks the kind of entry; the variable's name comes from the value. "env-1 =
    // LANG=C" sets LANG to "C", and "env-1 = LANG" sets it to an empty text. An entry such as
    // "env-1 = =C" has no name and is refused. A repeated name takes the later value.
    if (k.starts_with("env-")) {
      const Assignment a(value);
      const std::string name = a.hasEquals() ? a.name() : value.str();
      if (name.empty()) return problem("Error in configuration option [command-line] ");
      environment[kvu::kvuStdString(name)] = kvu::kvuStdString(a.hasEquals() ? a.value() : std::string());
    } else if (k == "libdir-system") {
      systemLibraryDirectory = kvu::toBackslashes(value.str());
    } else if (k == "libdir") {
      libraryDirectory = kvu::toBackslashes(value.str());
    } else if (k.starts_with("lib-")) {
      // Either half may stand for both: "Core", "Core=" and "=Core" each give the name Core and
      // the file Core, while "Core=x" keeps them apart. As with env-, the rest of the key is not
      // used.
      const Assignment a(value);
      std::string name = a.hasEquals() ? a.name() : kvu::trim(value.view());
      std::string file = a.hasEquals() ? a.value() : std::string();
      if (name.empty()) name = file;
      if (file.empty()) file = name;
      parametrizedLibraries[kvu::kvuStdString(name)] = kvu::toBackslashes(file);
    } else if (k == "parallel-mode") {
      if (value == "disable")
        parallelMode = kParallelDisable;
      else if (value == "auto")
        parallelMode = kParallelAuto;
      else if (value == "suggest")
        parallelMode = kParallelSuggest;
      else if (value == "force")
        parallelMode = kParallelForce;
      else
        return problem("Unknown paralle-mode specified [command-line] ");
    } else if (k == "stack-mode") {
      if (value == "std" || value == "standard")
        extendableStack = false;
      else if (value == "ext" || value == "extendable")
        extendableStack = true;
      else
        return problem("Unknown stack-mode specified [command-line] ");
    } else if (k == "stack-size") {
      stackSize = iniNumber(value, 0);
    } else if (k == "stack-blocksize") {
      // The fallback here is 1024, where the other stack numbers fall back to 0.
      stackBlockSize = iniNumber(value, 1024);
    } else if (k == "stack-limit") {
      stackLimit = iniNumber(value, 0);
    } else if (k == "stack-threadlimit") {
      stackThreadLimit = iniNumber(value, 0);
    } else if (k == "jit") {
      // This key can only switch jit on: "jit = 0" leaves the field as it was. jit-rebuild works
      // the same way, whereas timer, wait and debug are assigned in both directions.
      if (iniNumber(value, 0) > 0) jit = true;
    } else if (k == "jit-mode") {
      const std::string mode = lowerAscii(value.str());
      // Case does not matter here, unlike for parallel-mode and stack-mode: "AST" becomes "ast"
      // and sets jitAst. The two fields are set as opposites, so the last jit-mode wins whole. It
      // does not turn jit itself on.
      if (mode != "aeg" && mode != "ast") return problem("Unknown jit-mode specified [command-line] ");
      jitAst = mode == "ast";
      jitAeg = !jitAst;
    } else if (k == "jit-rebuild") {
      if (iniNumber(value, 0) > 0) jitRebuild = true;
    } else if (k == "title") {
      title = value;
    } else if (k == "ansi-colors") {
      // The fallback is 1 and the test is for nonzero, so colours go off only for a value that
      // reads as 0.
      ansiColors = iniNumber(value, 1) != 0;
    } else if (k == "timer") {
      timer = iniNumber(value, 0) > 0;
    } else if (k == "wait") {
      wait = iniNumber(value, 0) > 0;
    } else if (k == "debug") {
      debug = iniNumber(value, 0) > 0;
    } else if (k == "silent") {
      silent = true;  // whatever the value, "silent = 0" included
    } else if (k == "silent-echo") {
      silentEcho = true;
    } else if (k == "segvcatch") {
      segvcatch = iniNumber(value, 0) > 0;
    } else if (k == "dis-tailcalls") {
      disableTailCalls = iniNumber(value, 0) > 0;
    } else if (k == "nornd") {
      // The key is negative and the field positive: "nornd = 1" clears random, "nornd = 0" sets
      // it.
      random = iniNumber(value, 0) <= 0;
    } else {
      return problem("Unknown configuration option [command-line] ");
    }
  }

  // Unknown keys are refused as above, but values are not checked: for default-query-type just the
  // exact word "typed" sets typedQueries, and any other value clears it.
  for (const auto& [key, item] : settings.getSection("database").items) {
    const std::string_view k = key.view();
    if (k == "default-driver")
      dbDriver = item.value;
    else if (k == "default-db")
      dbAlias = item.value;
    else if (k == "default-query-type")
      typedQueries = item.value == "typed";
    else
      return fail(kvu::kvuStdString("Unknown configuration option [database] ") + key.c_str() + " = " +
                  item.value.c_str());
  }
  return true;
}

// Lists the options as they stand in the fields, whether they came from the ini files or
// elsewhere, then the raw ini entries. Each line begins with '#'.
void CommandLineOptions::printOptions(std::ostream& out, const kvu::IniFile& settings) const {
  out << kSeparator << "\n# Fenu command line options:\n" << kSeparator << '\n';
  // Joins its parts without spaces: the parts "-lib:", "Core", ":" and "x" print as "#
  // -lib:Core:x".
  auto line = [&out](const auto&... parts) { ((out << "#    ") << ... << parts) << '\n'; };
  auto flag = [&](bool set, const char* option) {
    if (set) line(option);
  };
  auto text = [&](const char* option, const auto& value) {
    if (!value.empty()) line(option, value.c_str());
  };
  // Zero counts as not set and is left out; a negative number is printed.
  auto number = [&](const char* option, int64_t value) {
    if (value != 0) line(option, value);
  };

  // Code given as text wins over a program file and is shown only as a placeholder. Element 0 of
  // the arguments is skipped, so {p, x, y} prints "-args x y". With neither code nor file, the
  // arguments are not listed either.
  if (!code.empty() || !programFile.empty()) {
    out << "#    " << (!code.empty() ? std::string("-code \"...\"") : programFile) << ' ';
    if (programArguments.size() > 1) {
      out << "-args ";
      for (std::size_t i = 1; i < programArguments.size(); ++i) out << programArguments[i].c_str() << ' ';
    }
    out << '\n';
  }
  text("-dir:", applicationDirectory);
  text("-workdir:", workingDirectory);
  text("-syslibdir:", systemLibraryDirectory);
  text("-libdir:", libraryDirectory);
  for (const auto& [name, file] : parametrizedLibraries) line("-lib:", name.c_str(), ":", file.c_str());
  for (const auto& [name, value] : environment) line("-env:", name.c_str(), "=", value.c_str());
  text("-dbdriver:", dbDriver);
  text("-db:", dbAlias);
  text("-user:", dbUser);
  // A fixed mask, so neither the password nor its length shows.
  flag(!dbPassword.empty(), "-pwd:*****");
  if (repeatCount > 1) line("-repeat:", repeatCount);
  flag(memoryReport, "-memory");
  flag(timer, "-timer");
  text("-title:", title);
  flag(!ansiColors, "-nocolors");
  flag(wait, "-wait");
  // One of the two stack modes is printed every time, as there is no unset state.
  line(extendableStack ? "-stack-ext" : "-stack-std");
  number("-stack-size:", stackSize);
  number("-stack-blocksize:", stackBlockSize);
  number("-stack-threadlimit:", stackThreadLimit);
  // number() would not do here: it would hide 0 and print a negative limit, which this line leaves
  // out.
  if (stackLimit >= 0) line("-stack-limit:", stackLimit);  // also 0, unlimited on request
  // The mode and rebuild fields matter to the listing only with jit on, so a jit-mode set without
  // jit does not appear.
  if (jit) {
    line("-jit");
    flag(jitAeg, "-jit-aeg");
    flag(jitAst, "-jit-ast");
    flag(jitRebuild, "-jit-rebuild");
  }
  flag(disableTailCalls, "-dis-tailcalls");
  flag(parallelMode == kParallelAuto, "-parallel-auto");
  flag(parallelMode == kParallelForce, "-parallel-force");
  flag(parallelMode == kParallelSuggest, "-parallel");
  flag(parallelMode == kParallelDisable, "-parallel-disable");
  flag(debug, "-debug");
  flag(silent, "-silent");
  flag(silentEcho, "-silent-echo");
  flag(showOptions, "-options");
  flag(messages, "-msgs");
  flag(segvcatch, "-segvcatch");
  flag(!random, "-nornd");
  flag(shortResults, "-short");
  flag(check, "-check");
  // checkApp merely picks the word; without checkDir it prints nothing. With the directory "src"
  // the line reads "-checkdir:src", and with none the colon goes too.
  if (checkDir)
    line(checkApp ? "-checkapp" : "-checkdir", applicationDirectory.empty() ? "" : ":", applicationDirectory);
  flag(parserAst, "-parserast");
  flag(parserSource, "-parsersrc");
  flag(builderAeg, "-builderaeg");
  flag(builderSource, "-buildersrc");
  flag(!docFormat.empty(), "-doc");
  // A search word replaces the plain form, so at most one -listlib line appears.
  if (!listLibraryWord.empty())
    line("-listlib:", listLibraryWord.c_str());
  else
    flag(listLibrary, "-listlib");
  flag(createIniFile, "-create-ini-file");
  flag(help, "-help");
  flag(version, "-version");
  flag(verbose, "-verbose");
  out << kSeparator << '\n';

  // The file names are listed only when at least one section was read.
  if (settings.sections.empty()) {
    out << "# Integrated config files not valid!\n";
  } else {
    out << "# Integrated config files:\n" << kSeparator << "\n#   Files:\n";
    for (const kvu::kvuStdString& file : settings.files) out << "#     " << file.c_str() << '\n';
    // These are the entries as read, not the resulting fields, so the two parts can differ:
    // "silent = 0" appears here while "-silent" is listed above.
    for (const auto& [name, section] : settings.sections) {
      out << "#   [" << name.c_str() << "]\n";
      for (const auto& [key, item] : section.items) out << "#     " << key.c_str() << " = " << item.value.c_str() << '\n';
    }
  }
  out << kSeparator << '\n';
}

}  // namespace FENU_Command_Line
