// Whether a file replaced in place is still the file that was read
// (tool/file_state.h): each way it can differ, named in the message, the
// file's identity first.

#include "tool/file_state.h"

#include <gtest/gtest.h>

namespace {

TEST(FileState, EachChangeSinceTheReadIsNamed) {
  FileState read;
  read.device = 7;
  read.file = 1234;
  read.links = 1;
  read.size = 4096;
  read.written = 1700000000;
  const auto with = [&](void (*change)(FileState*)) {
    FileState now = read;
    change(&now);
    return now;
  };
  const struct {
    FileState now;
    const char* how;
  } kCases[] = {
      {read, ""},
      {with([](FileState* s) { s->device = 8; }), "another file has its name now"},
      {with([](FileState* s) { s->file = 1235; }), "another file has its name now"},
      {with([](FileState* s) { s->links = 2; }), "it has 2 names (hard links) now"},
      {with([](FileState* s) { s->size = 4100; }), "its size went from 4096 to 4100 bytes"},
      {with([](FileState* s) { s->size = 0; }), "its size went from 4096 to 0 bytes"},
      {with([](FileState* s) { s->written += 1; }), "it was written to"},
      {with([](FileState* s) {
         s->file = 99;
         s->size = 1;
         s->written = 0;
       }),
       "another file has its name now"},
      {with([](FileState* s) {
         s->size = 8192;
         s->written = 0;
       }),
       "its size went from 4096 to 8192 bytes"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ChangeSinceRead(read, &c.now), c.how);
  EXPECT_EQ(ChangeSinceRead(read, nullptr), "no file has its name now");
  EXPECT_EQ(ChangedDuringRunMessage("'data.bin'", "it was written to"),
            "'data.bin' changed during the run: it was written to. Nothing was replaced, and the "
            "result was not kept.");
}

}  // namespace
