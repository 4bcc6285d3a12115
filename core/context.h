// What an engine needs of the world around it, handed in by the front end.
#pragma once

#include <memory>
#include <string>

#include "core/read_damage.h"
#include "core/text_encoding.h"

namespace lumarin {

class Shell;
class Clock;
class TMainData;

struct Context {
  Shell& shell;
  const Clock& clock;
  // Where the record reader appends its entries ("ErrorLog.txt").
  std::string errorLogPath;
  // The local database file ("lumdata.mdb").
  std::string databasePath;
  // The open local database. The desktop program opens it at start-up;
  // otherwise MainData(ctx) (data/main_data.h) opens it from databasePath
  // on first use, so a job that never touches the database never creates
  // the file. Shared so that a Context stays copyable.
  std::shared_ptr<TMainData> data = {};
  // Why the error log could not be written during the current job (GBK, the
  // first failure only); empty when it could. The front end says it once
  // after the job (TakeErrorLogFault) and so clears it.
  std::string errorLogFault = {};
  // Where the record reader notes the damaged places it passes over; set
  // for the length of a job by ReadDamageNotice (core/damage_report.h).
  lumarin::ReadDamageLog* damage = nullptr;
  // How record files are read (the global option --encoding, the window's
  // setting): decided per file (core/record_encoding.h) or as chosen.
  EncodingChoice encodingChoice = EncodingChoice::Auto;
};

}  // namespace lumarin
