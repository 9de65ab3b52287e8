/*
 * Holds the fixed catalogue of widgets and the lookups on it: by kind string, by size family and
 * by the family's raw name. The catalogue is built on first use and then kept unchanged, so
 * references and pointers into it stay valid while the program runs. Each widget names the sizes
 * it accepts and the provider its entries come from.
 */
#include "KelvorWidgets/WidgetBundle.h"

#include "Kelvor/core/RawValues.h"

#include <algorithm>

namespace {

// The names stand in the enum's declaration order, which pairs each with its value; a new family
// needs its name at the same place.
constexpr auto familyNames = rawValues<WidgetFamily>("systemSmall", "systemMedium", "systemLarge",
                                                     "accessoryCircular", "accessoryRectangular");

} // namespace

QString toRaw(WidgetFamily family)
{
    return familyNames.text(family);
}

std::optional<WidgetFamily> widgetFamilyFromRaw(QStringView raw)
{
    return familyNames.find(raw);
}

// WidgetScene uses this size for both the window and the root item, so a change here alters the
// rendered picture.
QSize familySize(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall: return {170, 170};
    case WidgetFamily::systemMedium: return {364, 170};
    case WidgetFamily::systemLarge: return {364, 382};
    case WidgetFamily::accessoryCircular: return {76, 76};
    case WidgetFamily::accessoryRectangular: return {172, 76};
    }
    // For a value outside the enum: the small size, so a caller still gets a usable area.
    return {170, 170};
}

const std::vector<WidgetKind> &widgetBundle()
{
    using F = WidgetFamily;
    // The list order is the gallery's order. A size left out of a widget's families makes
    // supports() refuse it: KelvorComputer, for example, has no systemMedium.
    static const std::vector<WidgetKind> bundle{
        {u"KelvorMedia"_qs, u"MediaWidget"_qs, u"Media"_qs,
         u"Redare, piese și volum pe calculatorul sau televizorul ales."_qs,
         {F::systemSmall, F::systemMedium, F::accessoryCircular, F::accessoryRectangular}, WidgetProvider::computer},
        {u"KelvorShortcuts"_qs, u"ShortcutsWidget"_qs, u"Scurtături"_qs,
         u"Mission Control / Task View, desktopuri, blocare, captură, căutare."_qs,
         {F::systemSmall, F::systemMedium, F::systemLarge}, WidgetProvider::computer},
        {u"KelvorComputer"_qs, u"ComputerWidget"_qs, u"Calculator"_qs,
         u"Arată ce controlezi și comută într-o atingere între Mac, Windows și televizor."_qs,
         {F::systemSmall, F::accessoryCircular, F::accessoryRectangular}, WidgetProvider::computer},
        {u"KelvorApps"_qs, u"AppsWidget"_qs, u"Aplicații"_qs,
         u"Aplicațiile favorite ale calculatorului: o atingere le deschide pe el."_qs,
         {F::systemSmall, F::systemMedium, F::systemLarge}, WidgetProvider::apps},
    };
    return bundle;
}

// Compares the whole string, case included. The caller must check for nullptr and does not own the
// result, which points into the static bundle.
const WidgetKind *widgetKind(QStringView kind)
{
    for (const WidgetKind &widget : widgetBundle())
        if (widget.kind == kind)
            return &widget;
    return nullptr;
}

bool supports(const WidgetKind &widget, WidgetFamily family)
{
    return std::find(widget.families.begin(), widget.families.end(), family) != widget.families.end();
}
