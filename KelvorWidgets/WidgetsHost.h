#pragma once

// `kelvor-widgets host`: a small window with every widget of the bundle, rebuilt from the stores on
// every reload that a program of the app group asks for. A tapped button runs its intent in a
// kelvor-widgets process of its own, as the system runs a widget's intent.

#include <QString>

#include <memory>

class WidgetsHost {
public:
    // out: where each render is also saved as a PNG (none when empty).
    explicit WidgetsHost(QString out);
    ~WidgetsHost();
    WidgetsHost(const WidgetsHost &) = delete;
    WidgetsHost &operator=(const WidgetsHost &) = delete;

    // Shows the window; false when it cannot be built.
    bool show();

private:
    void refresh();

    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
