// ovra/ovra.hpp — the whole library: include this one header.
//
// The family headers, in dependency order.
#ifndef OVRA_OVRA_HPP
#define OVRA_OVRA_HPP

// clang-format off
#include "ovra/config.hpp"
#include "ovra/memory.hpp"
#include "ovra/vector_num.hpp"
#include "ovra/dense1D.hpp"
#include "ovra/segments.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/fixed.hpp"
#include "ovra/symmetric.hpp"
// clang-format on

#endif  // OVRA_OVRA_HPP
