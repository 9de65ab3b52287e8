import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// The applications sheet: a search field, the favourites, then every application (or the ones
// found), in rows of tiles. Every decision is the model's (AppsModel); this file only places and
// binds.
SheetFrame {
    id: sheet
    objectName: "appsView"

    required property AppsModel model

    title: "Aplicații"
    onConfirm: model.close()
    Component.onCompleted: model.appear()

    leading: [
        BusyIndicator {
            objectName: "appsLoadingIndicator"
            visible: sheet.model.loading
            running: visible
            width: 28
            height: 28
        },
        Button {
            id: reloadButton
            objectName: "reloadButton"
            visible: !sheet.model.loading
            enabled: sheet.model.canRequest
            opacity: enabled ? 1 : 0.4
            flat: true
            text: "Reîncarcă lista"
            contentItem: SymbolIcon {
                name: "arrow.clockwise"
                size: 20
                color: sheet.tint
            }
            background: Item {}
            onClicked: sheet.model.requestApps()
        }
    ]

    // The grid's adaptive columns: as many of at least 78 points as fit, 12 points apart.
    readonly property real contentWidth: width - 32
    readonly property int columns: Math.max(1, Math.floor((contentWidth + 12) / (78 + 12)))
    readonly property real cellWidth: (contentWidth + 12) / columns
    readonly property real tileWidth: cellWidth - 12

    TextField {
        id: searchField
        objectName: "searchField"
        x: 16
        width: parent.width - 32
        placeholderText: "Caută o aplicație"
        placeholderTextColor: sheet.secondary
        color: "white"
        font.pixelSize: 17
        padding: 8
        leftPadding: 32
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        text: sheet.model.search
        onTextEdited: sheet.model.search = text
        background: Rectangle {
            radius: 10
            color: Qt.rgba(0.46, 0.46, 0.5, 0.24)
            SymbolIcon {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: 15
                color: sheet.secondary
            }
        }
    }

    // A tile of either section, from its line of the model.
    component SheetTile: AppTile {
        width: sheet.tileWidth
        isFavorite: sheet.model.favoriteApps.indexOf(bundleID) >= 0
        favoriteLabel: sheet.model.favoriteLabel(isFavorite)
        favoriteSymbol: sheet.model.favoriteSymbol(isFavorite)
        computerID: sheet.model.computerID
        iconGeneration: sheet.model.iconGeneration
        onOpen: sheet.model.open(bundleID)
        onToggleFavorite: sheet.model.toggleFavorite(bundleID)
    }

    // The model cuts its rows to the columns this width holds; a closing sheet leaves it alone.
    Binding {
        target: sheet.model
        property: "columns"
        value: sheet.columns
        restoreMode: Binding.RestoreNone
    }

    // Both sections in one list of lines (a title, or a row of tiles), so a tile is made only as
    // it comes into sight, favourites too, and the list opens at its first title.
    ListView {
        id: grid
        objectName: "appsGrid"
        anchors.top: searchField.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        x: 16
        width: sheet.contentWidth + 12
        clip: true
        bottomMargin: 24
        boundsBehavior: Flickable.DragOverBounds
        // Pulled down past the top and let go: a fresh list is asked for (nothing waits for it).
        onDragEnded: if (contentY < originY - 64) sheet.model.requestApps()

        model: sheet.model.lines
        delegate: Item {
            id: line
            required property bool favorites
            required property string title
            required property var tiles
            width: sheet.contentWidth
            // The favourites sit 16 apart, as a grid of their own; the main section keeps the
            // rows of 110 its cells always had.
            height: title !== "" ? heading.height : favorites ? row.height + 16 : 110

            Text {
                id: heading
                objectName: line.title === "" ? "" : line.favorites ? "favoritesSection" : "resultsTitle"
                visible: line.title !== ""
                width: parent.width
                text: line.title
                textFormat: Text.PlainText
                // The main section's title stands 20 below the favourites' last row.
                topPadding: !line.favorites && sheet.model.showsFavorites ? 12 : 8
                bottomPadding: 10
                color: sheet.secondary
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Row {
                id: row
                spacing: 12
                Repeater {
                    model: line.tiles
                    delegate: SheetTile {
                        required property var modelData
                        objectName: (line.favorites ? "favoriteTile-" : "appTile-") + bundleID
                        bundleID: modelData.bundleID
                        name: modelData.name
                    }
                }
            }
        }
    }

    // Over the grid, at most one of these.
    Column {
        objectName: "loadingPlaceholder"
        visible: sheet.model.placeholder === "loading"
        anchors.centerIn: grid
        spacing: 10
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Se încarcă aplicațiile…"
            textFormat: Text.PlainText
            color: sheet.secondary
            font.pixelSize: 15
        }
    }
    Column {
        objectName: "emptyPlaceholder"
        visible: sheet.model.placeholder === "empty"
        anchors.centerIn: grid
        width: grid.width - 40
        spacing: 10
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "square.grid.2x2"
            size: 44
            color: sheet.secondary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Nicio aplicație încă"
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            objectName: "emptyDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: sheet.model.emptyDescription
            textFormat: Text.PlainText
            color: sheet.secondary
            font.pixelSize: 15
        }
        Button {
            id: loadButton
            objectName: "loadListButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Încarcă lista"
            enabled: sheet.model.canRequest
            opacity: enabled ? 1 : 0.4
            leftPadding: 16
            rightPadding: 16
            contentItem: Text {
                text: loadButton.text
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            background: Rectangle {
                radius: 8
                color: Qt.rgba(0.04, 0.52, 1, loadButton.down ? 0.7 : 1)
            }
            onClicked: sheet.model.requestApps()
        }
    }
    Column {
        objectName: "noResultsPlaceholder"
        visible: sheet.model.placeholder === "noResults"
        anchors.centerIn: grid
        width: grid.width - 40
        spacing: 10
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "magnifyingglass"
            size: 44
            color: sheet.secondary
        }
        Text {
            objectName: "noResultsTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.model.noResultsTitle
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Verifică ce ai scris sau caută altceva."
            textFormat: Text.PlainText
            color: sheet.secondary
            font.pixelSize: 15
        }
    }
}
