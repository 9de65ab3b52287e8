#pragma once

// The small rules for text a user typed or a peer sent: which blanks a field drops at its ends, and
// the one form two texts are brought to before they are compared. The fields differ on purpose, so
// the rules do too; each names where it is used and why it is not one of the others. None depends
// on the locale.
//
// Where a text loses every kind of white space at its ends, line breaks included (a device name
// typed or said to the intents, the device name chosen in the settings), the rule is Qt's own
// QString::trimmed, called directly.

#include <QString>

namespace TextRules {

// Without the spaces and tabs at both ends, nothing else: a line break or a no-break space around a
// typed address or code stays as typed, for the check that follows to see rather than to hide.
// Used for the manual Tailscale address, a TV's address typed in the pairing sheet and the code an
// Android TV shows.
QString trimmedBlanks(const QString &text);

// Without the tabs and Unicode's space separators (the plain space, the no-break space, the
// ideographic space ...) at both ends; line breaks stay. Used for the application search, where a
// pasted name may carry the wider spaces.
QString trimmedSearchBlanks(const QString &text);

// An application name or search as the search compares them: canonically decomposed (NFD), the
// non-spacing and enclosing marks dropped ("ș" and "ş" become "s"), the case folded. Only accents
// go: a ligature ("ﬁ"), a full-width letter and a spacing mark stay as they are.
QString foldedForSearch(const QString &text);

// A device name, or a sentence naming one, as the intents compare them: decomposed with the
// compatibility forms too (NFKD), every combining mark dropped, spacing ones included, the case
// folded. So "ﬁ" is "fi" and a full-width "Ｂ" is "b": a name said or typed on another keyboard
// still finds the paired device.
QString foldedDeviceName(const QString &text);

} // namespace TextRules
