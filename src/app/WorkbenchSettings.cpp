/*
 * Reads and writes the workbench options in the platform's native per-user settings store, under
 * organization Lantern and application lantern. Load builds a fresh copy from the store. Current
 * holds the one copy for the run, loaded on first use. Save replaces that copy and writes every
 * key back, so callers change a copy or Current itself and then call Save.
 */
#include "app/WorkbenchSettings.h"

#include <QSettings>

namespace lantern {

TWorkbenchSettings TWorkbenchSettings::Load()
{
    // A missing key gives the default passed to value(); the two enums are stored as the text of
    // DisplayModeKey and LineEndKey and turned back through DisplayModeFromKey and LineEndFromKey.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Lantern"), QStringLiteral("lantern"));
    TWorkbenchSettings settings;
    settings.DisplayMode = DisplayModeFromKey(store.value(QStringLiteral("view/displayMode"), QStringLiteral("text")).toString().toStdString());
    settings.TimeStamps = store.value(QStringLiteral("view/timestamps"), false).toBool();
    settings.Tabs = store.value(QStringLiteral("view/tabs"), false).toBool();
    settings.LineEnd = LineEndFromKey(store.value(QStringLiteral("view/lineEnd"), QStringLiteral("crlf")).toString().toStdString());
    settings.HexInput = store.value(QStringLiteral("view/hexInput"), false).toBool();
    settings.TranscriptsEnabled = store.value(QStringLiteral("transcripts/enabled"), false).toBool();
    settings.TranscriptFolder = store.value(QStringLiteral("transcripts/folder")).toString();
    settings.TlsImplicit = store.value(QStringLiteral("tls/implicit"), false).toBool();
    settings.TlsCertFile = store.value(QStringLiteral("tls/cert")).toString();
    settings.TlsKeyFile = store.value(QStringLiteral("tls/key")).toString();
    settings.RelayTarget = store.value(QStringLiteral("relay/target")).toString();
    return settings;
}

TWorkbenchSettings& TWorkbenchSettings::Current()
{
    // Because this is a function-local static, Load runs only on the first call; later calls
    // return the same object, so a change made through it is seen everywhere in the run.
    static TWorkbenchSettings current = Load();
    return current;
}

void TWorkbenchSettings::Save() const
{
    // Saving a copy first makes that copy the current settings; saving Current itself skips the
    // self-assignment.
    if (this != &Current())
        Current() = *this;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Lantern"), QStringLiteral("lantern"));
    store.setValue(QStringLiteral("view/displayMode"), QString::fromStdString(DisplayModeKey(DisplayMode)));
    store.setValue(QStringLiteral("view/timestamps"), TimeStamps);
    store.setValue(QStringLiteral("view/tabs"), Tabs);
    store.setValue(QStringLiteral("view/lineEnd"), QString::fromStdString(LineEndKey(LineEnd)));
    store.setValue(QStringLiteral("view/hexInput"), HexInput);
    store.setValue(QStringLiteral("transcripts/enabled"), TranscriptsEnabled);
    store.setValue(QStringLiteral("transcripts/folder"), TranscriptFolder);
    store.setValue(QStringLiteral("tls/implicit"), TlsImplicit);
    store.setValue(QStringLiteral("tls/cert"), TlsCertFile);
    store.setValue(QStringLiteral("tls/key"), TlsKeyFile);
    store.setValue(QStringLiteral("relay/target"), RelayTarget);
}

} // namespace lantern
