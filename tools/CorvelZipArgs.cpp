/*
 * Parses corvelzip's command line into a TZipCommand and supplies its help text. A first pass
 * looks for --help or -h before any "--" and, when it finds one, returns the default command
 * without checking anything else. Otherwise the first argument picks the command kind. Options are
 * then checked against what that kind allows and applied, and the remaining words become the
 * archive and its names. Every usage error is thrown as EZipUsage, with a message that quotes the
 * word at fault.
 */
#include "tools/CorvelZipArgs.h"

#include <map>

namespace {

// Options each command takes; -p takes a value everywhere it is allowed.
bool Allows(TZipCommandKind kind, const std::string& option) {
  // List and any other kind fall through to default, so every option given to 'l' is refused as
  // unknown.
  switch (kind) {
    case TZipCommandKind::Test:
      return option == "-p";
    case TZipCommandKind::Extract:
      return option == "-p" || option == "-d" || option == "--paths";
    case TZipCommandKind::Add:
      return option == "-p" || option == "-m" || option == "-l";
    default:
      return false;
  }
}

// The lookup is exact and case-sensitive: only the single letters l, t, x and a are commands, so
// 'X' or 'list' are refused.
TZipCommandKind CommandOf(const std::string& word) {
  static const std::map<std::string, TZipCommandKind> kCommands = {
      {"l", TZipCommandKind::List},
      {"t", TZipCommandKind::Test},
      {"x", TZipCommandKind::Extract},
      {"a", TZipCommandKind::Add},
  };
  const auto found = kCommands.find(word);
  if (found == kCommands.end()) throw EZipUsage("unknown command '" + word + "'");
  return found->second;
}

TAbZipSupportedMethod MethodOf(const std::string& value) {
  if (value == "store") return smStored;
  if (value == "deflate") return smDeflated;
  if (value == "best") return smBestMethod;
  throw EZipUsage("-m takes store, deflate or best, not '" + value + "'");
}

// '0' maps to doInvalid, which the help text presents as the level for stored blocks only.
TAbZipDeflationOption LevelOf(const std::string& value) {
  if (value == "n") return doNormal;
  if (value == "x") return doMaximum;
  if (value == "f") return doFast;
  if (value == "s") return doSuperFast;
  if (value == "0") return doInvalid;
  throw EZipUsage("-l takes n, x, f, s or 0, not '" + value + "'");
}

// Reached only for options that Allows accepted and that take a value, so --paths never gets here.
// A repeated option overwrites the earlier value.
void ApplyOption(TZipCommand& command, const std::string& option, const std::string& value) {
  if (option == "-p")
    command.Password = value;
  else if (option == "-d")
    command.Folder = value;
  else if (option == "-m")
    command.Method = MethodOf(value);
  else if (option == "-l")
    command.Level = LevelOf(value);
}

}  // namespace

TZipCommand ParseZipCommandLine(const std::vector<std::string>& Args) {
  TZipCommand command;
  // The help scan stops only at "--", so 'x -p -h a.zip' shows help even though -h sits where the
  // password value would be.
  for (const std::string& arg : Args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return command;
  }
  // With no arguments the help scan finds nothing, so an empty line is a usage error rather than a
  // request for help.
  if (Args.empty()) throw EZipUsage("no command given");
  command.Kind = CommandOf(Args[0]);

  std::vector<std::string> words;
  bool optionsEnded = false;
  for (size_t i = 1; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // An empty argument, a lone '-', anything not starting with '-', and everything after "--" all
    // count as words, so '-' can serve as an archive or mask name.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (!Allows(command.Kind, arg)) {
      throw EZipUsage("option " + arg + " is not known to '" + Args[0] + "'");
    } else if (arg == "--paths") {
      command.RestorePaths = true;
    } else if (i + 1 == Args.size()) {
      throw EZipUsage("option " + arg + " needs a value");
    } else {
      // The value is taken as it stands, even when it begins with '-': 'x -p -- a.zip' sets the
      // password to "--" and leaves a.zip as the archive.
      ApplyOption(command, arg, Args[++i]);
    }
  }

  // The first word is the archive and the rest are names. For example, 'x a.zip *.txt' gives
  // Archive a.zip and Names {*.txt}.
  if (words.empty()) throw EZipUsage("no archive given");
  command.Archive = words[0];
  command.Names.assign(words.begin() + 1, words.end());
  if (command.Kind == TZipCommandKind::Add && command.Names.empty())
    throw EZipUsage("no files to add");
  // Extract with no names is allowed and means every entry, while List and Test accept nothing
  // beyond the archive.
  if ((command.Kind == TZipCommandKind::List || command.Kind == TZipCommandKind::Test) &&
      !command.Names.empty())
    throw EZipUsage("'" + Args[0] + "' takes only the archive");
  return command;
}

std::string ZipUsageText() {
  // A raw string, so backslashes such as C:\Data and \xNN print exactly as written.
  return R"(corvelzip - list, test, extract and add entries of ZIP archives

Usage:
  corvelzip l ARCHIVE
  corvelzip t [-p PASSWORD] ARCHIVE
  corvelzip x [-p PASSWORD] [-d FOLDER] [--paths] ARCHIVE [MASK...]
  corvelzip a [-p PASSWORD] [-m store|deflate|best] [-l n|x|f|s|0] ARCHIVE FILE...
  corvelzip --help

Commands:
  l   List the entries: size, compressed size, method, encrypted (*), date
      and time, CRC-32 and name.
  t   Test every entry: decode it and check its CRC-32 (and that its local
      header agrees with the central directory). Each failing entry is named.
  x   Extract the entries matching any MASK (* and ?, without regard to case;
      a mask without a folder matches the file name in any folder; no MASK:
      every entry). By default each entry is written under its bare file name
      directly in the folder, stored folders dropped, as the restore program
      does. Existing files of the same name are replaced.
  a   Add files to ARCHIVE, creating it when it does not exist; an existing
      archive is opened and extended. A FILE may hold * and ?. A relative FILE
      is stored with its relative folder, an absolute one without its drive or
      leading '/'. A name already in the archive is not replaced: that file is
      reported and skipped.

Options:
  -p PASSWORD  Encrypt added files, or decrypt entries, with the traditional
               ZIP cipher. Default: no password.
  -d FOLDER    x: extract into FOLDER (created when missing); default: the
               current folder.
  --paths      x: restore the stored folders below FOLDER, creating them.
               Names that would leave FOLDER (absolute, with a drive, or
               with '..') are refused, and so is a name whose way passes a
               symbolic link already in FOLDER (with or without --paths,
               the file itself being one).
  -m METHOD    a: store, deflate, or best (deflate, but store a file that
               does not shrink). Default: best.
  -l LEVEL     a: the Deflate level: n normal, x maximum, f fast, s super
               fast, 0 stored blocks only. Default: n.
  --           Ends the options; what follows are names.
  -h, --help   Show this text.

Paths may be host paths (/home/user/a.txt, docs/b.txt) or Windows paths
(C:\Data\c.txt); a drive letter X: is the folder named by ZELVORA_DRIVE_X
(C: defaults to ~/.local/share/zelvora/drive_c, Z: to /).

A progress bar is drawn on standard error when it is a terminal. Every error
message names the archive and, where there is one, the entry. Names are
printed with control characters and malformed UTF-8 shown as \xNN.

Exit status: 0 everything succeeded; 1 some entry or file failed; 2 a usage
error, or the archive cannot be opened or is not a ZIP archive.
)";
}
