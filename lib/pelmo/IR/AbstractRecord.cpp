//===- AbstractRecord.cpp - Records of registered type/attribute classes --===//

#include "pelmo/IR/AbstractRecord.h"

#include "pelmo/IR/Attributes.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/Types.h"

using namespace pelmo;
using namespace pelmo::detail;

// Links the records of registered types and attributes to their dialect, which supplies the
// context and hears about interfaces. Attaching an interface stores its model first and then
// notifies the dialect, while a check for a promised interface passes the question on without
// changing the record.
template <typename RecordT, typename HandleT>
PelmoContext *AbstractRecord<RecordT, HandleT>::getContext() const {
  return dialect->getContext();
}

template <typename RecordT, typename HandleT>
void AbstractRecord<RecordT, HandleT>::attachInterface(
    TypeID interfaceID, void *model, void (*deleter)(void *)) {
  interfaceMap.insert(interfaceID, model, deleter);
  dialect->handleAdditionOfUndefinedPromisedInterface(typeID, interfaceID);
}

template <typename RecordT, typename HandleT>
void AbstractRecord<RecordT, HandleT>::checkPromisedInterface(
    TypeID interfaceID, StringRef interfaceName) const {
  dialect->handleUseOfUndefinedPromisedInterface(typeID, interfaceID,
                                                 interfaceName);
}

// The template bodies are in this source file, so a further kind of record needs its own
// instantiation here.
template class pelmo::detail::AbstractRecord<AbstractType, Type>;
template class pelmo::detail::AbstractRecord<AbstractAttribute, Attribute>;
