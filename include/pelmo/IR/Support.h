//===- Support.h - Support names used throughout pelmo ----------*- C++ -*-===//
//
// Brings the kesto support names into namespace pelmo so that framework code
// spells them unqualified.
//
//===----------------------------------------------------------------------===//
#ifndef PELMO_IR_SUPPORT_H
#define PELMO_IR_SUPPORT_H

#include "kesto/APFloat.h"
#include "kesto/APInt.h"
#include "kesto/ArrayRef.h"
#include "kesto/Casting.h"
#include "kesto/DenseMap.h"
#include "kesto/ErrorHandling.h"
#include "kesto/FunctionExtras.h"
#include "kesto/Hashing.h"
#include "kesto/LogicalResult.h"
#include "kesto/STLExtras.h"
#include "kesto/SmallVector.h"
#include "kesto/StringRef.h"
#include "kesto/Twine.h"
#include "kesto/raw_ostream.h"

#include <optional>

namespace pelmo {
using kesto::APFloat;
using kesto::APInt;
using kesto::ArrayRef;
using kesto::DenseMap;
using kesto::DenseMapInfo;
using kesto::DenseSet;
using kesto::FailureOr;
using kesto::function_ref;
using kesto::hash_code;
using kesto::hash_combine;
using kesto::hash_combine_range;
using kesto::hash_value;
using kesto::interleave;
using kesto::interleaveComma;
using kesto::iterator_range;
using kesto::LogicalResult;
using kesto::MutableArrayRef;
using kesto::ParseResult;
using kesto::raw_ostream;
using kesto::raw_string_ostream;
using kesto::raw_svector_ostream;
using kesto::report_fatal_error;
using kesto::SmallDenseMap;
using kesto::SmallDenseSet;
using kesto::SmallVector;
using kesto::SmallVectorImpl;
using kesto::StringRef;
using kesto::Twine;
using kesto::unique_function;

using kesto::failed;
using kesto::failure;
using kesto::succeeded;
using kesto::success;

using kesto::cast;
using kesto::cast_if_present;
using kesto::dyn_cast;
using kesto::dyn_cast_if_present;
using kesto::dyn_cast_or_null;
using kesto::isa;
using kesto::isa_and_nonnull;
using kesto::isa_and_present;
} // namespace pelmo

#endif // PELMO_IR_SUPPORT_H
