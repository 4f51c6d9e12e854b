// What every mode shares: where its upload is, its usage line, and how its
// row runs in the frame.
#include "run_control/modes.h"

#include "common/constants.h"
#include "common/messages.h"

namespace bulk_users {

upload_location upload_location_of(const request& r) {
  return {r.paths.upload_dir, r.paths.converter, r.settings.who, r.settings.upload_encoding};
}

int run_mode(const request& r, const mode_row& mode) {
  const std::size_t words = r.words.size() - 1;
  if (words < mode.least_words || words > mode.most_words) {
    write_usage_line(r, mode.usage);
    return EXIT_FAILED;
  }
  return run_in_frame(r, r.foresee ? mode.check : mode.run,
                      [&](request_frame& frame) { return mode.body(r, frame); });
}

void write_usage_line(const request& r, const message<1>& usage) {
  write_message(r.out, usage, r.words[0]);
}

}  // namespace bulk_users
