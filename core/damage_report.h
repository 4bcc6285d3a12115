// Telling the user about damaged record files: the warning after a job that
// read one, and the full report of one file for `verify` and the page
// "检查MARC文件".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/read_damage.h"
#include "core/record_encoding.h"

namespace lumarin {

// Held by a job for its whole run (one line at the top of the job's
// function): the record files the job reads report their damage into it,
// and when the job's function returns (after its completion message) each
// damaged file gets one warning through the shell — a warning box in the
// window, a line on stderr in the terminal. A job that ends with an error
// shows nothing more than its error. Scopes nest; an outer scope sees
// nothing of what an inner one collected.
class ReadDamageNotice {
 public:
  explicit ReadDamageNotice(Context& ctx);
  ~ReadDamageNotice();
  ReadDamageNotice(const ReadDamageNotice&) = delete;
  ReadDamageNotice& operator=(const ReadDamageNotice&) = delete;

 private:
  Context& ctx_;
  ReadDamageLog* previous_;
  ReadDamageLog log_;
  int uncaught_;
};

// The damage report of one whole file.
struct MarcFileCheck {
  int64_t fileSize = 0;
  int64_t records = 0;  // the records every job reading the file gets
  std::vector<DamagePlace> places;
  // The file's encoding and format as the jobs read it, with the records
  // that mix encodings, are mis-declared or cannot be decoded.
  EncodingSurvey::Report encoding;
};

// Reads the whole file as every job reads it and lists its damage, in file
// order: the places the reader passes over, pads or reads twice, and the
// records the decoders refuse (kRecordRefused: FindRecordDefect of
// core/marc_record.h, the one rule the jobs' decoding follows), and surveys
// the encodings of the records (under ctx.encodingChoice). `progress`, when given, gets each record's offset as
// the scan passes it. A missing file reads as empty and clean; a file that cannot be read raises EInOutError. Nothing
// goes to the error log or the user.
MarcFileCheck VerifyMarcFile(Context& ctx, const std::string& fileName,
                             const std::function<void(int64_t offset)>& progress = {});

}  // namespace lumarin
