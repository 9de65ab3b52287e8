#pragma once

// The paired TVs (in the shared defaults suite) and each TV's pairing material (in the secret store,
// account "tv:" + id). No state here: every call reads the stores afresh.

#include "Kelvor/core/TVModel.h"

#include <QString>
#include <optional>
#include <vector>

inline const QString pairedTVsKey = QStringLiteral("pairedTVs");

// The stored TVs in the order they were last remembered; empty when missing. A record this version
// cannot read (a brand it does not know, say) is skipped, and stays stored for a version that can.
std::vector<TVDevice> loadPairedTVs();
// Replaces the stored list (the stored records that cannot be read stay); when it cannot be encoded
// the stored list stays as it is.
void savePairedTVs(const std::vector<TVDevice> &tvs);
// Replaces any TV with the same id (an unreadable stored record too) and puts this one last.
void rememberTV(const TVDevice &tv);
// Removes the TV (an unreadable stored record with its id too) and both variants of its
// credentials; the selection is the caller's business.
void forgetTV(const QString &id);
// The first paired TV with that id; none for no id.
std::optional<TVDevice> pairedTV(const std::optional<QString> &id);

// The TV's stored credentials; none when there are none or they do not decode.
std::optional<TVCredentials> loadTVCredentials(const QString &id);
// Replaces the TV's credentials; nothing is stored when they cannot be encoded.
void saveTVCredentials(const TVCredentials &credentials, const QString &id);

// (The selectable devices, allTargets and currentTarget, are in Targets.h.)
