// ovra/io.hpp — deprecated: the former name of ovra/print.hpp.
//
// Printing moved to ovra/print.hpp, beside the file formats' io_result.hpp that this name was
// easy to mistake for. This forwarder keeps programs that include the old name compiling;
// include ovra/print.hpp instead. It will be removed in the next major version.
#ifndef OVRA_IO_HPP
#define OVRA_IO_HPP

#include "ovra/print.hpp"

#endif  // OVRA_IO_HPP
