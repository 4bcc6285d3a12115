// What an engine needs of the world around it, handed in by the front end.
#pragma once

#include <memory>
#include <string>

#include "core/read_damage.h"
#include "core/text_encoding.h"

namespace lumarin {

class Shell;
class Clock;
class Database;

struct Context {
  Shell& shell;
  const Clock& clock;
  // Where the record reader appends its entries ("ErrorLog.txt").
  std::string errorLogPath;
  // The database: the local file ("lumdata.mdb"), or a server's URI
  // (data/database.h).
  std::string databasePath;
  // The open database. The desktop program opens it at start-up;
  // otherwise MainData(ctx) (data/database.h) opens it from databasePath
  // on first use, so a job that never touches the database never creates
  // the file. Shared so that a Context stays copyable.
  std::shared_ptr<Database> data = {};
  // Who changes the tally (recorded with every change); empty: the login
  // name and host.
  std::string clerk = {};
  // A server's password as the user typed it, kept in memory only; empty:
  // libpq's own places (PGPASSWORD, ~/.pgpass).
  std::string databasePassword = {};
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
