/*
 * Turns the command line into one of four outcomes: options for a run, a request to describe
 * components, a call for help, or a usage error. ParseOptions reads the arguments once from left
 * to right and stops at the first help flag or error, so their order decides between those two.
 * Whether a script was given, and whether it clashes with a describe request, is settled after the
 * loop. The usage text is a separate literal that has to be kept in step with the parsing by hand.
 */
#include "options.h"

#include <string_view>

namespace pcsc1c::script {

const char* UsageText() {
  return "usage: pcsc1c [--trace] [--keep-going] [--native] [--module PATH] (FILE | -e TEXT | -)\n"
         "       pcsc1c [--module PATH] --describe [AddIn.NAME]\n"
         "  FILE          run the script in FILE (UTF-8)\n"
         "  -e TEXT       run TEXT as the script\n"
         "  -             read the script from standard input\n"
         "  --trace       print every call made to the module on standard error\n"
         "  --keep-going  report a failed statement and continue with the next one;\n"
         "                the exit code still tells that one failed\n"
         "  --module PATH load the module from PATH instead of next to pcsc1c\n"
         "  --describe    list the module's components; with a ProgID, print that\n"
         "                component's methods and properties (Markdown)\n"
         "  --native      load the module as 1C:Enterprise loads a Native API add-in:\n"
         "                its five exports, the host's memory manager and connection;\n"
         "                a breach of the API's rules (a string not from the memory\n"
         "                manager, a block freed twice or never) fails the run\n"
         "exit codes: 0 every statement completed, 1 a statement failed,\n"
         "            2 bad command line, unreadable script or syntax error\n"
         "The script is 1C form-module code: Перем, Процедура/Функция, Если, Пока, Для,\n"
         "Попытка, ПодключитьВнешнююКомпоненту, Новый and the common built-ins, in\n"
         "Russian or English. Ждать(ms)/Wait(ms) is the host's own, not 1C: it pauses\n"
         "while component events are handled.\n"
         "ПодключитьВнешнююКомпоненту(\"ОбщийМакет.PCSC\", \"PCSC\", ТипВнешнейКомпоненты.Native)\n"
         "attaches the module under the name PCSC, after which Новый(\"AddIn.PCSC.PCSCInfo\")\n"
         "creates PCSCInfo; the ProgID forms (\"AddIn.PCSCInfo\") work as well, on both paths.\n"
         "A failed statement outside Попытка prints on standard error\n"
         "  Error: DESCRIPTION [SOURCE] (0xCODE) at LINE:COLUMN\n"
         "and ends the script (with --keep-going, only that statement). Inside\n"
         "Попытка, ОписаниеОшибки() gives the text the 1C platform shows instead.\n"
         "Events call Процедура ВнешнееСобытие(Источник, Событие, Данные) when the\n"
         "script defines it, between statements and during Ждать; a failure in it\n"
         "is reported the same way, ends only that call and sets exit code 1.\n"
         "Without the procedure each event prints \"Event: SOURCE | EVENT | DATA\".\n";
}

ParsedOptions ParseOptions(int argc, const char* const* argv) {
  Options options;
  bool haveInput = false;
  // Tracks the script with a flag rather than by its text, so an empty -e "" still counts as one
  // and a second source is refused.
  auto setInput = [&](Options::Input input, std::string script) -> bool {
    if (haveInput) return false;
    haveInput = true;
    options.input = input;
    options.script = std::move(script);
    return true;
  };
  // Set by "--"; from then on each argument is a file name, so "-- -e" names a file called "-e".
  bool optionsDone = false;
  bool describe = false;
  std::string describeId;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsDone && (arg == "-h" || arg == "--help")) return ShowHelp{};
    if (!optionsDone && arg == "--trace") {
      options.trace = true;
    } else if (!optionsDone && arg == "--keep-going") {
      options.keepGoing = true;
    } else if (!optionsDone && arg == "--native") {
      options.native = true;
    } else if (!optionsDone && (arg == "--module" || arg.starts_with("--module="))) {
      if (arg == "--module") {
        if (i + 1 >= argc) return UsageError{"--module needs a path"};
        // Taken as it stands, even when it looks like an option: "--module --trace" loads from a
        // path named --trace.
        options.module = argv[++i];
      } else {
        // "--module=" is 9 characters long, so "--module=lib/a.so" leaves "lib/a.so".
        options.module = std::string(arg.substr(9));
      }
      // An empty path would mean the default place next to the executable, so it is refused rather
      // than silently taken as that.
      if (options.module.empty()) return UsageError{"--module needs a path"};
    } else if (!optionsDone && arg == "--describe") {
      describe = true;
      // The ProgID is optional: an argument that starts with '-' is left for the next turn of the
      // loop, and describeId stays empty, which asks for the list.
      if (i + 1 < argc && argv[i + 1][0] != '-') describeId = argv[++i];
    } else if (!optionsDone && arg == "-e") {
      if (i + 1 >= argc) return UsageError{"-e needs the script text"};
      if (!setInput(Options::Input::Text, argv[++i])) return UsageError{"more than one script"};
    } else if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && arg == "-") {
      if (!setInput(Options::Input::Stdin, {})) return UsageError{"more than one script"};
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return UsageError{"unknown option " + std::string(arg)};
    } else {
      if (!setInput(Options::Input::File, std::string(arg))) {
        return UsageError{"more than one script"};
      }
    }
  }
  // Checked after the loop because the script may stand before or after --describe. Trace,
  // keep-going and native settings are dropped here, as the request carries only the module and
  // the ProgID.
  if (describe) {
    if (haveInput) return UsageError{"--describe takes no script"};
    return DescribeRequest{options.module, describeId};
  }
  if (!haveInput) return UsageError{"no script given"};
  return options;
}

}  // namespace pcsc1c::script
