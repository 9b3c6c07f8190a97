#include "telq/options.h"

#include <getopt.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "engine/support/numbers.h"
#include "telq/host.h"
#include "telq/messages.h"

namespace telq::command {

namespace {

// The long options without a short form.
enum TLongOnly : int { OptionFields = 256, OptionDeleted, OptionNoPager };

// A leading "-" keeps the operands in their places among the options, whatever POSIXLY_CORRECT
// says; the ":" lets a missing argument be told from an unknown option.
constexpr const char* ShortOptions = "-:od:l:f:chV";
const option LongOptions[] = {
    {"org", no_argument, nullptr, 'o'},
    {"dir", required_argument, nullptr, 'd'},
    {"limit", required_argument, nullptr, 'l'},
    {"format", required_argument, nullptr, 'f'},
    {"fields", required_argument, nullptr, OptionFields},
    {"count", no_argument, nullptr, 'c'},
    {"deleted", no_argument, nullptr, OptionDeleted},
    {"no-pager", no_argument, nullptr, OptionNoPager},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr uint8_t CyrillicEn = 0x8D;  // Н
constexpr uint8_t CyrillicO = 0x8E;   // О

// Whether an option argument, as the command line gives it, is an option that takes the
// argument after it: a short cluster ending in such a letter, or a long option (or a start of
// one) that takes an argument and has no "=".
bool TakesNextArgument(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  if (argument[1] != '-') {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const char letter = argument[i];
      if (letter == 'd' || letter == 'l' || letter == 'f') return i + 1 == argument.size();
    }
    return false;
  }
  const std::string_view name = argument.substr(2);
  if (name.empty() || name.find('=') != std::string_view::npos) return false;
  int takes = 0;
  int matches = 0;
  for (const option& o : LongOptions) {
    if (o.name == nullptr) break;
    if (std::string_view(o.name) == name) return o.has_arg == required_argument;
    if (std::string_view(o.name).starts_with(name)) {
      ++matches;
      if (o.has_arg == required_argument) ++takes;
    }
  }
  return matches == 1 && takes == 1;
}

// A classic option (/n, /nN, /o, -n, -nN, /н, /о, -о in any case): true, with what it sets done
// on command.
bool TakeClassic(std::string_view argument, TCommand& command) {
  std::string text;
  bool notText = false;
  std::string lacking;
  if (!ArgumentToOem(argument, text, notText, lacking) || text.size() < 2) return false;
  const auto letter = static_cast<uint8_t>(text[1]);
  const bool slash = text[0] == '/';
  if (text[0] != '/' && text[0] != '-') return false;
  if (letter == 'N' || letter == CyrillicEn) {
    // As the classic programs read it: no number, or one that is no number or never reached
    // (below 1), lists everything.
    int32_t limit = 0;
    if (text.size() > 2 && !RunTimeInteger(std::string_view(text).substr(2), limit)) limit = 0;
    command.Limit = limit > 0 ? limit : 0;
    return true;
  }
  // -o is the command's own --org, and so is -о.
  if ((slash && letter == 'O') || letter == CyrillicO) {
    command.Query.OrgMode = true;
    return true;
  }
  return false;
}

// The arguments without the classic options in front of the first field; those are taken.
std::vector<std::string> WithoutClassicOptions(const std::vector<std::string>& arguments,
                                               TCommand& command) {
  std::vector<std::string> kept;
  bool over = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!over) {
      if (argument == "--") {
        over = true;
      } else if (TakeClassic(argument, command)) {
        continue;
      } else if (argument.size() > 1 && argument[0] == '-') {
        kept.push_back(argument);
        if (TakesNextArgument(argument) && i + 1 < arguments.size()) kept.push_back(arguments[++i]);
        continue;
      } else {
        // The first field.
        over = true;
      }
    }
    kept.push_back(argument);
  }
  return kept;
}

// An argument of the user's as the criteria hold it; false with the message in error.
bool CriterionText(const std::string& argument, std::string& text, std::string& error) {
  bool notText = false;
  std::string lacking;
  if (!ArgumentToOem(argument, text, notText, lacking)) {
    error = notText ? Format(Translated("'{0}': the argument is not text in the locale's "
                                        "character set ({1})"),
                             {Quoted(argument), LocaleText().Codeset})
                    : Format(Translated("'{0}': the tables cannot hold the character '{1}'"),
                             {Quoted(argument), lacking});
    return false;
  }
  if (text.size() > CriterionLimit) {
    error = Format(Translated("'{0}': too long ({1} characters, at most {2})"),
                   {QuotedOem(text), std::to_string(text.size()), std::to_string(CriterionLimit)});
    return false;
  }
  return true;
}

bool TakeLimit(const char* argument, TCommand& command, std::string& error) {
  const std::string_view text(argument);
  uint64_t limit = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), limit);
  const bool tooLarge = failure == std::errc::result_out_of_range;
  if (text.empty() || failure == std::errc::invalid_argument || end != text.data() + text.size() ||
      (limit == 0 && !tooLarge) || text.front() == '+' || text.front() == '-') {
    error = Format(Translated("--limit: '{0}' is not a whole number above 0"), {Quoted(argument)});
    return false;
  }
  // More than any table can hold is all of them.
  command.Limit = tooLarge || limit > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                      ? std::numeric_limits<int64_t>::max()
                      : static_cast<int64_t>(limit);
  return true;
}

bool TakeFormat(const char* argument, TCommand& command, std::string& error) {
  if (FormatOfName(argument, command.Format)) return true;
  std::string names;
  for (const std::string_view name : FormatNames()) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  error = Format(Translated("--format: unknown format '{0}' (formats: {1})"),
                 {Quoted(argument), names});
  return false;
}

bool TakeFields(const std::string& argument, TCommand& command, std::string& error) {
  std::vector<std::string> names;
  std::string_view list(argument);
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string typed(list.substr(0, comma));
    if (typed.empty()) {
      error = Format(Translated("--fields: '{0}' names an empty field"), {Quoted(argument)});
      return false;
    }
    std::string name;
    if (!CriterionText(typed, name, error)) return false;
    names.push_back(std::move(name));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  command.Fields = std::move(names);
  return true;
}

// The message of getopt_long's refusal of the argument at index.
std::string RefusalOf(int answer, const std::string& argument, int optionLetter) {
  const bool isLong = argument.starts_with("--");
  if (answer == ':') {
    if (isLong) {
      return Format(Translated("option '{0}' requires an argument"),
                    {Quoted(argument.substr(0, argument.find('=')))});
    }
    return Format(Translated("option requires an argument -- '{0}'"),
                  {std::string(1, static_cast<char>(optionLetter))});
  }
  if (isLong) {
    return Format(Translated("unrecognized or ambiguous option '{0}'"),
                  {Quoted(argument.substr(0, argument.find('=')))});
  }
  if (optionLetter > 0x20 && optionLetter < 0x7F) {
    return Format(Translated("invalid option -- '{0}'"),
                  {std::string(1, static_cast<char>(optionLetter))});
  }
  return Format(Translated("invalid option '{0}'"), {Quoted(argument)});
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, TCommand& command,
                      std::string& error) {
  std::vector<std::string> kept = WithoutClassicOptions(arguments, command);
  std::string program = CommandName;
  std::vector<char*> argv = {program.data()};
  for (std::string& argument : kept) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  std::vector<std::string> operands;
  // A fresh scan: getopt keeps its place between calls.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int answer = getopt_long(argc, argv.data(), ShortOptions, LongOptions, nullptr);
    if (answer == -1) break;
    switch (answer) {
      case 1:
        operands.emplace_back(optarg);
        break;
      case 'o':
        command.Query.OrgMode = true;
        break;
      case 'd':
        command.Dir = optarg;
        break;
      case 'l':
        if (!TakeLimit(optarg, command, error)) return false;
        break;
      case 'f':
        if (!TakeFormat(optarg, command, error)) return false;
        break;
      case OptionFields:
        if (!TakeFields(optarg, command, error)) return false;
        break;
      case 'c':
        command.Count = true;
        break;
      case OptionDeleted:
        command.Deleted = true;
        break;
      case OptionNoPager:
        command.NoPager = true;
        break;
      case 'h':
        command.Help = true;
        break;
      case 'V':
        command.Version = true;
        break;
      default: {
        const int at = optind - 1 >= 1 && optind - 1 < argc ? optind - 1 : 1;
        error = RefusalOf(answer, argv[static_cast<std::size_t>(at)], optopt);
        return false;
      }
    }
  }
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  if (command.Help || command.Version) return true;

  if (operands.empty()) {
    error = Translated("no field and value given");
    return false;
  }
  for (std::size_t i = 0; i < operands.size(); i += 2) {
    TField criterion;
    if (!CriterionText(operands[i], criterion.Name, error)) return false;
    if (i + 1 == operands.size()) {
      error = Format(Translated("field '{0}' has no value"), {QuotedOem(criterion.Name)});
      return false;
    }
    if (!CriterionText(operands[i + 1], criterion.Value, error)) return false;
    command.Query.Criteria.push_back(std::move(criterion));
  }
  return true;
}

}  // namespace telq::command
