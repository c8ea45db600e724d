#pragma once

#include <QString>

// Where a model file stands against the folder the application lists it in
// (a library or a watched folder), once for the application and the Core
// helper: a model is read against that folder alone, and a model that is a
// link leading out of it is read by neither.
namespace brimwell {

enum class ModelPlace {
    outside,  // neither its path nor where it leads lies below the folder
    within,   // it lies below the folder, where it leads (or, when nothing is there, as it is written)
    leadsOut, // its path lies below the folder but leads out of it (a link put in its place)
};

// The place of the model at `modelPath` against `folder`, links and ".."
// resolved; outside for an empty folder or one that is not there.
ModelPlace modelPlaceIn(const QString& modelPath, const QString& folder);

// Why a model that leads out of its folder is not read.
QString modelLeadsOutText();

} // namespace brimwell
