// The environment of the ui tests. Every dialog's OK writes the hive several
// times; a private hive per test needs no protection against power loss, so
// its commits skip the syncs (set before the first registry call, unless the
// caller chose otherwise).
#include <cstdlib>

namespace {

const bool kHiveWithoutSync = [] {
  setenv("TRB_HIVE_FSYNC", "0", 0);
  return true;
}();

}  // namespace
