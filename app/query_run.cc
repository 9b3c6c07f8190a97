#include "app/query_run.h"

#include <utility>

#include "app/command_line.h"
#include "app/fatal_message.h"
#include "app/lookup.h"
#include "engine/areas/work_areas.h"
#include "engine/build.h"
#include "engine/platform/platform.h"
#include "engine/support/error_hook.h"
#include "engine/support/runtime.h"
#include "query/table_names.h"

namespace telq {

// Файл БД  (ats_dom.dbf или adres.dbf) не найден
const char* const TableNotFoundText =
    "\x94\xa0\xa9\xab \x81\x84  (ats_dom.dbf \xa8\xab\xa8 adres.dbf) \xad\xa5 \xad\xa0\xa9\xa4\xa5"
    "\xad";

namespace {

// The notice that follows the banner:  - поиск в телефонном справочнике
constexpr const char* BannerNotice =
    " - \xaf\xae\xa8\xe1\xaa \xa2 \xe2\xa5\xab\xa5\xe4\xae\xad\xad\xae\xac \xe1\xaf\xe0\xa0\xa2\xae"
    "\xe7\xad\xa8\xaa\xa5";

constexpr const char* UsageLines[] = {
    // запуск: telq [/n[xxx]] ПОЛЕ ЗНАЧЕНИЕ [[ПОЛЕ ЗНАЧЕНИЕ]...]
    "\xa7\xa0\xaf\xe3\xe1\xaa: telq [/n[xxx]] \x8f\x8e\x8b\x85 \x87\x8d\x80\x97\x85\x8d\x88\x85 "
    "[[\x8f\x8e\x8b\x85 \x87\x8d\x80\x97\x85\x8d\x88\x85]...]",
    // пример: telq фам иванов имя и отч и
    "\xaf\xe0\xa8\xac\xa5\xe0: telq \xe4\xa0\xac \xa8\xa2\xa0\xad\xae\xa2 \xa8\xac\xef \xa8 "
    "\xae\xe2\xe7 \xa8",
    "",
    // /n    - выводить все записи
    "/n    - \xa2\xeb\xa2\xae\xa4\xa8\xe2\xec \xa2\xe1\xa5 \xa7\xa0\xaf\xa8\xe1\xa8",
    // /nxxx - выводить максимум xxx записей
    "/nxxx - \xa2\xeb\xa2\xae\xa4\xa8\xe2\xec \xac\xa0\xaa\xe1\xa8\xac\xe3\xac xxx "
    "\xa7\xa0\xaf\xa8\xe1\xa5\xa9",
    // Поля (можно сократить до первой буквы, фам -> ф) :   (ends with a blank)
    "\x8f\xae\xab\xef (\xac\xae\xa6\xad\xae \xe1\xae\xaa\xe0\xa0\xe2\xa8\xe2\xec \xa4\xae "
    "\xaf\xa5\xe0\xa2\xae\xa9 \xa1\xe3\xaa\xa2\xeb, \xe4\xa0\xac -> \xe4) : ",
    "    \xe4\xa0\xac - \xe4\xa0\xac\xa8\xab\xa8\xef",        //     фам - фамилия
    "    \xa8\xac\xef - \xa8\xac\xef",                        //     имя - имя
    "    \xae\xe2\xe7 - \xae\xe2\xe7\xa5\xe1\xe2\xa2\xae",    //     отч - отчество
    "    \xa0\xa4\xe0 - \xa0\xa4\xe0\xa5\xe1",                //     адр - адрес
    "    \xa4\xae\xac - N \xa4\xae\xac\xa0",                  //     дом - N дома
    "    \xaa\xa2\xe2 - N \xaa\xa2\xa0\xe0\xe2\xa8\xe0\xeb",  //     квт - N квартиры
    "    \xe2\xa5\xab - \xe2\xa5\xab\xa5\xe4\xae\xad",        //     тел - телефон
};

}  // namespace

std::string UsageText() {
  std::string text = std::string(ProgramBanner) + BannerNotice + LineEnd;
  for (const char* line : UsageLines) text += std::string(line) + LineEnd;
  return text;
}

std::string ExeDirOf(std::string_view programPath) {
  std::size_t end = programPath.size();
  while (end > 0 && !IsNameDelimiter(programPath[end - 1])) --end;
  return std::string(programPath.substr(0, end));
}

std::string ChooseTable(const std::string& exeDir, bool orgMode) {
  for (const std::string_view name : TableFileNames(orgMode)) {
    std::string path = exeDir;
    path += name;
    if (FileExists(path)) return path;
  }
  return {};
}

void RunMainBody(const std::function<void()>& body) {
  if constexpr (IsW32) {
    try {
      body();
    } catch (const EInOutError& error) {
      HaltOnUnhandled(error);
    }
  } else {
    body();
  }
}

void RunProgram(int argc, char** argv) {
  RunMainBody([argc, argv] {
    TQuery query = InitSettings();
    if (!ParseCommandLine(HostArguments(argc, argv), query)) {
      ConsoleWrite(UsageText());
      Halt(0);
    }
    std::string tableName = ChooseTable(ExeDirOf(ProgramPath()), query.OrgMode);
    if (tableName.empty()) FatalMessage(TableNotFoundText);
    RunLookup(tableName, std::move(query));
    CloseAllAreas();
  });
  Halt(0);
}

}  // namespace telq
