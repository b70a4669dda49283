// The tables of per-target entry points the vector files offer: one row per
// instruction set the file's body was compiled for, each row naming its set
// by Highway's target bit. The rows that exist depend on the build, so each
// table ends in an empty row of its own, which keeps the array well formed
// when no set was compiled; RowsBeforeEnd gives the rows before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

template <class Row, std::size_t n>
constexpr std::span<const Row> RowsBeforeEnd(const Row (&rows)[n]) {
  static_assert(n >= 1, "a table ends in its closing row");
  return std::span<const Row>(rows, n - 1);
}

// The row of `target`, or null when the table has none.
template <class Row>
constexpr const Row* RowOfTarget(std::span<const Row> rows, int64_t target) {
  for (const Row& row : rows) {
    if (row.target == target) return &row;
  }
  return nullptr;
}
