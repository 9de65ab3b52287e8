#pragma once

// The app's ready-made sentences for the device intents: "Stinge televizorul cu Kelvor", "Blochează
// Biroul cu Kelvor". On Linux they run as `kelvor intent --say "…"`, and each entry is one action
// of the desktop entry (com.zentu.kelvor.desktop), named after its intent, whose Exec line runs
// `kelvor intent NAME` on the device selected in Kelvor.

#include "Kelvor/app/intents/DeviceIntents.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One sentence: its words before the device, whether the device is named there, the words after
// it; the application's name always ends it ("Stinge " device " cu " Kelvor).
struct AppShortcutPhrase {
    QString lead;
    bool namesDevice = false;
    QString tail;

    // The sentence with the application's name, the device shown as the placeholder.
    QString expanded(const QString &applicationName) const;
};

struct AppShortcut {
    QString intent;   // the intent's name, as DeviceIntentInfo has it
    std::vector<AppShortcutPhrase> phrases;
    QString shortTitle;
    QString systemImageName;
};

struct KelvorShortcuts {
    // What stands for the application in every sentence, and for the device where one is named.
    static QString applicationName() { return QStringLiteral("Kelvor"); }
    static QString devicePlaceholder() { return QStringLiteral("<dispozitiv>"); }

    static const std::vector<AppShortcut> &appShortcuts();

    // Every sentence with the application's name, in the order of the list.
    static QStringList expandedPhrases();

    // The intent a spoken or typed sentence asks for: the first entry, in the list's order, with a
    // sentence that fits (letter case, diacritics and spacing aside); the device it names is chosen
    // as DeviceQuery::deviceNamed chooses, and a sentence that names a device nobody paired does
    // not fit. No device when the sentence names none; when the name fits several devices, none
    // either, and `matches` lists them.
    struct Match {
        QString intent;
        std::optional<DeviceEntity> device;
        std::vector<DeviceEntity> matches = {};
        QString named = {};   // with matches: the name as the sentence said it, folded
        friend bool operator==(const Match &, const Match &) = default;
    };
    static std::optional<Match> match(const QString &sentence);

    // The desktop entry's actions are written once, in the file, so there is nothing to regenerate
    // when the paired devices change: the actions name no device and take the selected one.
    static void updateAppShortcutParameters() {}

    // Runs a desktop action (an intent's name) in a process of its own, `program intent NAME`, as
    // its Exec line would, so the running app's state and log stay its own. False for a name that
    // is no action or a program that did not start.
    static bool startAction(const QString &name, const QString &program);
};
