#pragma once
// The options of the operator's workbench that persist between runs, in the platform's usual
// per-user place (on Linux $XDG_CONFIG_HOME/Lantern/lantern.conf). Keys:
//   view/displayMode   how a new client window shows its log (DisplayModeKey)
//   view/timestamps    time stamps before log lines
//   view/lineEnd       what a reply ends with (LineEndKey)
//   view/hexInput      the reply box takes hex
//   view/tabs          client windows as tabs of one window (from the next start)
//   transcripts/enabled, transcripts/folder   a transcript file per connection
//   tls/implicit       the listener speaks TLS from the first byte (from the next Run)
//   tls/cert, tls/key  the TLS certificate and its key (PEM); empty: the self-signed one
//   relay/target       HOST:PORT every connection is relayed to (from the next Run); empty: none
#include "app/DisplayFormat.h"
#include "app/ReplyComposer.h"

#include <QString>

namespace lantern {

struct TWorkbenchSettings {
    TDisplayMode DisplayMode = TDisplayMode::Text;
    bool TimeStamps = false;
    TLineEnd LineEnd = TLineEnd::CrLf;
    bool HexInput = false;
    bool Tabs = false;
    bool TranscriptsEnabled = false;
    QString TranscriptFolder;
    bool TlsImplicit = false;
    QString TlsCertFile;
    QString TlsKeyFile;
    QString RelayTarget;

    static TWorkbenchSettings Load();
    // The settings of this run: loaded once, then changed and saved through Save.
    static TWorkbenchSettings& Current();
    // Stores these settings and makes them the current ones.
    void Save() const;
};

} // namespace lantern
