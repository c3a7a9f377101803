// see file_state.h

#include "tool/file_state.h"

std::string ChangeSinceRead(const FileState& read, const FileState* now) {
  if (now == nullptr) return "no file has its name now";
  if (now->device != read.device || now->file != read.file) return "another file has its name now";
  if (now->links != 1) return "it has " + std::to_string(now->links) + " names (hard links) now";
  if (now->size != read.size)
    return "its size went from " + std::to_string(read.size) + " to " + std::to_string(now->size) +
           " bytes";
  if (now->written != read.written) return "it was written to";
  return "";
}

std::string ChangedDuringRunMessage(const std::string& shown, const std::string& how) {
  return shown + " changed during the run: " + how +
         ". Nothing was replaced, and the result was not kept.";
}
