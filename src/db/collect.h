#pragma once
// Internal: steps a prepared statement to its end, turning each row into a
// record; the first error drops every row read so far.
#include <vector>

#include "db/sqlite.h"

namespace qt::db::detail {

template <class T, class Next>
Result<std::vector<T>> collect(Statement& stmt, Next next, std::size_t expected = 0) {
  std::vector<T> out;
  out.reserve(expected);
  for (;;) {
    auto more = stmt.step();
    if (!more) return err(more.error());
    if (!*more) return out;
    auto row = next(stmt);
    if (!row) return err(row.error());
    out.push_back(std::move(*row));
  }
}

}  // namespace qt::db::detail
