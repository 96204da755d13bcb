<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>lantern-harvest</name>
    <message>
        <source>usage: %1 URL [KEYWORD...]</source>
        <translation>usage: %1 URL [KEYWORD...]</translation>
    </message>
    <message>
        <source>%1: status %2, %3 bytes</source>
        <translation>%1: status %2, %3 bytes</translation>
    </message>
    <message>
        <source>%1: no page to scan (status %2 %3)</source>
        <translation>%1: no page to scan (status %2 %3)</translation>
    </message>
    <message>
        <source>malformed URL or busy</source>
        <translation>malformed URL or busy</translation>
    </message>
    <message>
        <source>%1: transfer failed (phase %2): %3</source>
        <translation>%1: transfer failed (phase %2): %3</translation>
    </message>
    <message>
        <source>links</source>
        <translation>links</translation>
    </message>
    <message>
        <source>images</source>
        <translation>images</translation>
    </message>
    <message>
        <source>keyword hits</source>
        <translation>keyword hits</translation>
    </message>
    <message>
        <source>not a URL; write http://HOST[:PORT]/PATH</source>
        <translation>not a URL; write http://HOST[:PORT]/PATH</translation>
    </message>
    <message>
        <source>the scheme %1 is not supported; only http is</source>
        <translation>the scheme %1 is not supported; only http is</translation>
    </message>
    <message>
        <source>the URL names no host</source>
        <translation>the URL names no host</translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; is not a number from 1 to 65535</source>
        <translation>the port &quot;%1&quot; is not a number from 1 to 65535</translation>
    </message>
</context>
<context>
    <name>lantern-mime-tree</name>
    <message>
        <source>%1 [%2] charset %3</source>
        <translation>%1 [%2] charset %3</translation>
    </message>
    <message>
        <source>, file &quot;%1&quot;</source>
        <translation>, file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>, %1 bytes decoded</source>
        <translation>, %1 bytes decoded</translation>
    </message>
    <message>
        <source>, %1 parts</source>
        <translation>, %1 parts</translation>
    </message>
    <message>
        <source>usage: %1 MESSAGE-FILE</source>
        <translation>usage: %1 MESSAGE-FILE</translation>
    </message>
    <message>
        <source>%1: cannot read %2: %3</source>
        <translation>%1: cannot read %2: %3</translation>
    </message>
    <message>
        <source>File:    %1 (%2 bytes)</source>
        <translation>File:    %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>Subject: %1</translation>
    </message>
    <message>
        <source>From:    %1</source>
        <translation>From:    %1</translation>
    </message>
    <message>
        <source>Mailer:  %1</source>
        <translation>Mailer:  %1</translation>
    </message>
    <message>
        <source>
Parts:</source>
        <translation>
Parts:</translation>
    </message>
    <message>
        <source>
Received trail (%1, earliest relay first):</source>
        <translation>
Received trail (%1, earliest relay first):</translation>
    </message>
    <message>
        <source>%1: %2 is not a mail message (it starts with no header field)</source>
        <translation>%1: %2 is not a mail message (it starts with no header field)</translation>
    </message>
    <message>
        <source>Date:    %1</source>
        <translation>Date:    %1</translation>
    </message>
    <message>
        <source>Date:    (none)</source>
        <translation>Date:    (none)</translation>
    </message>
</context>
<context>
    <name>lantern-pop3-fetch</name>
    <message>
        <source>usage: %1 (--account LINE | --host HOST [--port N] --user USER [--password PW] [--apop])
       --folder DIR [--dustbox DIR] [--state FILE] [--delete UID]...
</source>
        <translation>usage: %1 (--account LINE | --host HOST [--port N] --user USER [--password PW] [--apop])
       --folder DIR [--dustbox DIR] [--state FILE] [--delete UID]...
</translation>
    </message>
    <message>
        <source>%1: cannot create %2</source>
        <translation>%1: cannot create %2</translation>
    </message>
    <message>
        <source>%1 message(s) fetched into %2</source>
        <translation>%1 message(s) fetched into %2</translation>
    </message>
    <message>
        <source>
Fetches the new messages of one POP3 account into a folder and prints the session.
  --account LINE   name,user,password,host,port,apop,... in one line
  --host HOST      the server; --port N its port (110)
  --user USER      the user; the password comes from --password PW, else from
                   LANTERN_POP3_PASSWORD, else it is asked for on the terminal
  --apop           log in with APOP instead of USER and PASS
  --folder DIR     where the messages are stored (made when missing)
  --dustbox DIR    where the file of a message deleted after storing goes
  --state FILE     the UIDs fetched before, read and written back
  --delete UID     delete that message on the server (may repeat)
Exit status: 0 fetched; 1 the server could not be reached or refused the
log-in or the listing, or a file could not be written; 2 a bad command line.
</source>
        <translation>
Fetches the new messages of one POP3 account into a folder and prints the session.
  --account LINE   name,user,password,host,port,apop,... in one line
  --host HOST      the server; --port N its port (110)
  --user USER      the user; the password comes from --password PW, else from
                   LANTERN_POP3_PASSWORD, else it is asked for on the terminal
  --apop           log in with APOP instead of USER and PASS
  --folder DIR     where the messages are stored (made when missing)
  --dustbox DIR    where the file of a message deleted after storing goes
  --state FILE     the UIDs fetched before, read and written back
  --delete UID     delete that message on the server (may repeat)
Exit status: 0 fetched; 1 the server could not be reached or refused the
log-in or the listing, or a file could not be written; 2 a bad command line.
</translation>
    </message>
    <message>
        <source>Password for %1 at %2: </source>
        <translation>Password for %1 at %2: </translation>
    </message>
</context>
<context>
    <name>lantern::HexInput</name>
    <message>
        <source>&quot;%1&quot; (group %2) holds &apos;%3&apos;, which is not a hex digit</source>
        <translation>&quot;%1&quot; (group %2) holds &apos;%3&apos;, which is not a hex digit</translation>
    </message>
    <message>
        <source>&quot;%1&quot; (group %2) has an odd number of digits; write each byte as two digits</source>
        <translation>&quot;%1&quot; (group %2) has an odd number of digits; write each byte as two digits</translation>
    </message>
    <message>
        <source>no bytes to send</source>
        <translation>no bytes to send</translation>
    </message>
</context>
<context>
    <name>lantern::ReplyComposer</name>
    <message>
        <source>Not sent: %1 (character %2) cannot be written in %3; choose another display mode or remove it</source>
        <translation>Not sent: %1 (character %2) cannot be written in %3; choose another display mode or remove it</translation>
    </message>
    <message>
        <source>Not sent: this system cannot convert to Shift_JIS (CP932)</source>
        <translation>Not sent: this system cannot convert to Shift_JIS (CP932)</translation>
    </message>
    <message>
        <source>Not sent: bad escape &quot;%1&quot; (character %2); write \r, \n, \t, \xNN with two hex digits, or \\ for a backslash</source>
        <translation>Not sent: bad escape &quot;%1&quot; (character %2); write \r, \n, \t, \xNN with two hex digits, or \\ for a backslash</translation>
    </message>
</context>
<context>
    <name>lantern::TClientForm</name>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>名前をつけて保存(&amp;A)...</source>
        <translation>Save &amp;As...</translation>
    </message>
    <message>
        <source>切断(&amp;C)</source>
        <translation>Dis&amp;connect</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>すべてのﾌｧｲﾙ (*.*)|*.*</source>
        <translation>All files (*)|*</translation>
    </message>
    <message>
        <source>送信(&amp;S)</source>
        <translation>&amp;Send</translation>
    </message>
    <message>
        <source>記録を保存(&amp;T)...</source>
        <translation>Save &amp;Transcript...</translation>
    </message>
    <message>
        <source>ﾃｷｽﾄ (Shift_JIS)</source>
        <translation>Text (Shift_JIS)</translation>
    </message>
    <message>
        <source>UTF-8</source>
        <translation>UTF-8</translation>
    </message>
    <message>
        <source>Latin-1</source>
        <translation>Latin-1</translation>
    </message>
    <message>
        <source>制御ｺｰﾄﾞをｴｽｹｰﾌﾟ (\r \n \x00)</source>
        <translation>Escaped control codes (\r \n \x00)</translation>
    </message>
    <message>
        <source>16進ﾀﾞﾝﾌﾟ</source>
        <translation>Hex dump</translation>
    </message>
    <message>
        <source>時刻を表示(&amp;T)</source>
        <translation>Show &amp;Times</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>行末 CR LF</source>
        <translation>Line end CR LF</translation>
    </message>
    <message>
        <source>行末 LF</source>
        <translation>Line end LF</translation>
    </message>
    <message>
        <source>行末なし</source>
        <translation>No line end</translation>
    </message>
    <message>
        <source>16進で入力(&amp;H)</source>
        <translation>Type in &amp;Hex</translation>
    </message>
    <message>
        <source>返信(&amp;R)</source>
        <translation>&amp;Reply</translation>
    </message>
    <message>
        <source>Bad hex: %1</source>
        <translation>Bad hex: %1</translation>
    </message>
    <message>
        <source>hex bytes, as typed</source>
        <translation>hex bytes, as typed</translation>
    </message>
    <message>
        <source>%1 with \r \n \t \xNN, %2</source>
        <translation>%1 with \r \n \t \xNN, %2</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Reply: %1</source>
        <translation>Reply: %1</translation>
    </message>
    <message>
        <source>Reply in hex, e.g. 48 45 4C 4C 4F 0D 0A (no line end added)</source>
        <translation>Reply in hex, e.g. 48 45 4C 4C 4F 0D 0A (no line end added)</translation>
    </message>
    <message>
        <source>Reply in %1 (Enter sends, Ctrl+Enter starts a new line)</source>
        <translation>Reply in %1 (Enter sends, Ctrl+Enter starts a new line)</translation>
    </message>
    <message>
        <source>番号 %1  窓 %2  ﾎﾟｰﾄ %3</source>
        <translation>Connection %1  Window %2  Port %3</translation>
    </message>
    <message>
        <source>  … more bytes wait than are shown</source>
        <translation>  … more bytes wait than are shown</translation>
    </message>
    <message>
        <source>Not connected: the reply was not sent.</source>
        <translation>Not connected: the reply was not sent.</translation>
    </message>
    <message>
        <source>返信して TLS を開始(&amp;L)</source>
        <translation>Reply and start T&amp;LS</translation>
    </message>
    <message>
        <source>The go-ahead before TLS is one line.</source>
        <translation>The go-ahead before TLS is one line.</translation>
    </message>
    <message>
        <source>Send the line to the relayed server (&amp;U)</source>
        <translation>Send the line to the relayed server (&amp;U)</translation>
    </message>
    <message>
        <source>A line to the server is one line.</source>
        <translation>A line to the server is one line.</translation>
    </message>
    <message>
        <source>Hold the client&apos;s lines (&amp;H)</source>
        <translation>Hold the client&apos;s lines (&amp;H)</translation>
    </message>
    <message>
        <source>Hold the server&apos;s lines (&amp;W)</source>
        <translation>Hold the server&apos;s lines (&amp;W)</translation>
    </message>
    <message>
        <source>The line goes on as you leave it (escapes as \r \n \xHH):</source>
        <translation>The line goes on as you leave it (escapes as \r \n \xHH):</translation>
    </message>
</context>
<context>
    <name>lantern::TClientTabs</name>
    <message>
        <source>Clients</source>
        <translation>Clients</translation>
    </message>
    <message>
        <source>Filter by number or address</source>
        <translation>Filter by number or address</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>Close tab</translation>
    </message>
    <message>
        <source>Next tab</source>
        <translation>Next tab</translation>
    </message>
    <message>
        <source>Previous tab</source>
        <translation>Previous tab</translation>
    </message>
</context>
<context>
    <name>lantern::TCommandLine</name>
    <message>
        <source>not an address of this machine, nor a host name that resolves (%1)</source>
        <translation>not an address of this machine, nor a host name that resolves (%1)</translation>
    </message>
    <message>
        <source>a port is a number from 1 to 65535</source>
        <translation>a port is a number from 1 to 65535</translation>
    </message>
    <message>
        <source>listen on port N at start (1 to 65535)</source>
        <translation>listen on port N at start (1 to 65535)</translation>
    </message>
    <message>
        <source>the same as --port</source>
        <translation>the same as --port</translation>
    </message>
    <message>
        <source>listen on this local address only (IPv4 or IPv6, e.g. 127.0.0.1 or ::1), or on every address of a host name (e.g. localhost)</source>
        <translation>listen on this local address only (IPv4 or IPv6, e.g. 127.0.0.1 or ::1), or on every address of a host name (e.g. localhost)</translation>
    </message>
    <message>
        <source>auto-reply rules and greeting for this run (see the README for the format)</source>
        <translation>auto-reply rules and greeting for this run (see the README for the format)</translation>
    </message>
    <message>
        <source>a file name is expected</source>
        <translation>a file name is expected</translation>
    </message>
    <message>
        <source>write a transcript of every connection to its own file in DIR</source>
        <translation>write a transcript of every connection to its own file in DIR</translation>
    </message>
    <message>
        <source>a folder name is expected</source>
        <translation>a folder name is expected</translation>
    </message>
    <message>
        <source>keep a client that has shut down its sending side, for replies</source>
        <translation>keep a client that has shut down its sending side, for replies</translation>
    </message>
    <message>
        <source>what ends a client&apos;s line: CR LF (the default), or also a bare LF</source>
        <translation>what ends a client&apos;s line: CR LF (the default), or also a bare LF</translation>
    </message>
    <message>
        <source>crlf or lf is expected</source>
        <translation>crlf or lf is expected</translation>
    </message>
    <message>
        <source>speak Japanese or English (default: LANTERN_LANG, then the locale)</source>
        <translation>speak Japanese or English (default: LANTERN_LANG, then the locale)</translation>
    </message>
    <message>
        <source>ja or en is expected</source>
        <translation>ja or en is expected</translation>
    </message>
    <message>
        <source>the terminal mode without commands: serve until SIGINT or SIGTERM (needs --port)</source>
        <translation>the terminal mode without commands: serve until SIGINT or SIGTERM (needs --port)</translation>
    </message>
    <message>
        <source>no windows: serve from this terminal (needs --port)</source>
        <translation>no windows: serve from this terminal (needs --port)</translation>
    </message>
    <message>
        <source>show this text and exit</source>
        <translation>show this text and exit</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>show the version and exit</translation>
    </message>
    <message>
        <source>unknown option %1 (see lantern --help)</source>
        <translation>unknown option %1 (see lantern --help)</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 takes no value</translation>
    </message>
    <message>
        <source>%1 needs a value: %1 %2</source>
        <translation>%1 needs a value: %1 %2</translation>
    </message>
    <message>
        <source>bad value for %1: &quot;%2&quot;: %3</source>
        <translation>bad value for %1: &quot;%2&quot;: %3</translation>
    </message>
    <message>
        <source>--headless needs --port N</source>
        <translation>--headless needs --port N</translation>
    </message>
    <message>
        <source>--terminal needs --port N</source>
        <translation>--terminal needs --port N</translation>
    </message>
    <message>
        <source>Usage: lantern [OPTIONS] [-platform NAME[:OPTIONS]] [Qt options]
       lantern --terminal --port N [OPTIONS]
       lantern --headless --port N --rules FILE [OPTIONS]

Plays the server side of TCP conversations by hand. Type a port and press Run; every
client that connects gets a window that shows what it sends and takes your replies.

</source>
        <translation>Usage: lantern [OPTIONS] [-platform NAME[:OPTIONS]] [Qt options]
       lantern --terminal --port N [OPTIONS]
       lantern --headless --port N --rules FILE [OPTIONS]

Plays the server side of TCP conversations by hand. Type a port and press Run; every
client that connects gets a window that shows what it sends and takes your replies.

</translation>
    </message>
    <message>
        <source>  -platform vnc:port=5900   serve the windows to a VNC viewer instead of a display
  -platform offscreen       run without showing any window

A bad option or value ends the program with status 2.
SIGINT and SIGTERM close the main window as its Close button does: every connection is
closed and the program ends. A second one ends it at once. In the terminal mode and
with --headless they stop listening and close every connection; the status is then 0.
</source>
        <translation>  -platform vnc:port=5900   serve the windows to a VNC viewer instead of a display
  -platform offscreen       run without showing any window

A bad option or value ends the program with status 2.
SIGINT and SIGTERM close the main window as its Close button does: every connection is
closed and the program ends. A second one ends it at once. In the terminal mode and
with --headless they stop listening and close every connection; the status is then 0.
</translation>
    </message>
    <message>
        <source>show client windows as tabs of one window, for many connections</source>
        <translation>show client windows as tabs of one window, for many connections</translation>
    </message>
    <message>
        <source>speak TLS from the first byte, as POP3S, SMTPS and HTTPS servers do (a self-signed certificate for localhost unless --cert and --key are given)</source>
        <translation>speak TLS from the first byte, as POP3S, SMTPS and HTTPS servers do (a self-signed certificate for localhost unless --cert and --key are given)</translation>
    </message>
    <message>
        <source>the certificate&apos;s key (PEM, without a passphrase), with --cert</source>
        <translation>the certificate&apos;s key (PEM, without a passphrase), with --cert</translation>
    </message>
    <message>
        <source>the TLS certificate (PEM), with --key; for --tls and STARTTLS</source>
        <translation>the TLS certificate (PEM), with --key; for --tls and STARTTLS</translation>
    </message>
    <message>
        <source>ask every TLS client for a certificate and take only one from the CAs in FILE (PEM); its subject is shown</source>
        <translation>ask every TLS client for a certificate and take only one from the CAs in FILE (PEM); its subject is shown</translation>
    </message>
    <message>
        <source>relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address) and show both sides (U&gt; for the server&apos;s lines)</source>
        <translation>relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address) and show both sides (U&gt; for the server&apos;s lines)</translation>
    </message>
    <message>
        <source>HOST:PORT or [IPV6]:PORT is expected</source>
        <translation>HOST:PORT or [IPV6]:PORT is expected</translation>
    </message>
    <message>
        <source>%1 does not resolve (%2)</source>
        <translation>%1 does not resolve (%2)</translation>
    </message>
    <message>
        <source>when the relayed server cannot be reached or closes first, keep the client for replies by hand</source>
        <translation>when the relayed server cannot be reached or closes first, keep the client for replies by hand</translation>
    </message>
    <message>
        <source>speak TLS to the relayed server, checking its certificate and name against the system&apos;s CAs</source>
        <translation>speak TLS to the relayed server, checking its certificate and name against the system&apos;s CAs</translation>
    </message>
    <message>
        <source>with --relay-tls: check the server against the CAs in FILE (PEM) instead</source>
        <translation>with --relay-tls: check the server against the CAs in FILE (PEM) instead</translation>
    </message>
    <message>
        <source>with --relay-tls: do not check the server&apos;s certificate (every connection&apos;s log warns of it)</source>
        <translation>with --relay-tls: do not check the server&apos;s certificate (every connection&apos;s log warns of it)</translation>
    </message>
    <message>
        <source>%1: this build of Lantern has no TLS</source>
        <translation>%1: this build of Lantern has no TLS</translation>
    </message>
    <message>
        <source>%1 needs --relay-tls</source>
        <translation>%1 needs --relay-tls</translation>
    </message>
    <message>
        <source>--relay-tls needs --relay HOST:PORT</source>
        <translation>--relay-tls needs --relay HOST:PORT</translation>
    </message>
    <message>
        <source>--relay-ca and --relay-insecure cannot be used together</source>
        <translation>--relay-ca and --relay-insecure cannot be used together</translation>
    </message>
    <message>
        <source>--relay-ca: cannot read %1 (%2)</source>
        <translation>--relay-ca: cannot read %1 (%2)</translation>
    </message>
    <message>
        <source>--relay-ca: %1 holds no CA certificate that can be used (%2)</source>
        <translation>--relay-ca: %1 holds no CA certificate that can be used (%2)</translation>
    </message>
</context>
<context>
    <name>lantern::TConnectionTable</name>
    <message>
        <source>ﾊﾝﾄﾞｼｪｲｸ</source>
        <translation>Handshake</translation>
    </message>
    <message>
        <source>接続中</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ受信中</source>
        <translation>Receiving file</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ送信中</source>
        <translation>Sending file</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>番号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>窓</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>ｱﾄﾞﾚｽ</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>ﾎﾟｰﾄ</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>ﾎｽﾄ名</source>
        <translation>Host name</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>State</translation>
    </message>
    <message>
        <source>接続時刻</source>
        <translation>Connected at</translation>
    </message>
    <message>
        <source>受信ﾊﾞｲﾄ</source>
        <translation>Bytes in</translation>
    </message>
    <message>
        <source>受信行</source>
        <translation>Lines in</translation>
    </message>
    <message>
        <source>送信ﾊﾞｲﾄ</source>
        <translation>Bytes out</translation>
    </message>
    <message>
        <source>送信行</source>
        <translation>Lines out</translation>
    </message>
    <message>
        <source>最終活動</source>
        <translation>Last activity</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>failed: %1</translation>
    </message>
    <message>
        <source>TLS</source>
        <translation>TLS</translation>
    </message>
    <message>
        <source>HOLD %1</source>
        <translation>HOLD %1</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>From server</source>
        <translation>From server</translation>
    </message>
    <message>
        <source>To server</source>
        <translation>To server</translation>
    </message>
    <message>
        <source>Held</source>
        <translation>Held</translation>
    </message>
</context>
<context>
    <name>lantern::TDDXItem</name>
    <message>
        <source>%1は数値を指定してください</source>
        <translation>%1 must be a number.</translation>
    </message>
    <message>
        <source>%1は %2 以上の値を入力してください</source>
        <translation>%1 must be at least %2.</translation>
    </message>
    <message>
        <source>%1は %2 以内の値を入力してください</source>
        <translation>%1 must be at most %2.</translation>
    </message>
    <message>
        <source>%1は %2 文字以上を入力してください</source>
        <translation>%1 must be at least %2 characters long.</translation>
    </message>
    <message>
        <source>%1は %2 文字以内で入力してください</source>
        <translation>%1 must be at most %2 characters long.</translation>
    </message>
    <message>
        <source>%1は 192.168.0.1 のようなIPｱﾄﾞﾚｽを指定してください</source>
        <translation>%1 must be an IP address such as 192.168.0.1.</translation>
    </message>
    <message>
        <source>%1の各ｵｸﾃｯﾄは 0～255 の範囲で指定してください</source>
        <translation>Each number of %1 must be from 0 to 255.</translation>
    </message>
</context>
<context>
    <name>lantern::THeldPanel</name>
    <message>
        <source>Release (&amp;R)</source>
        <translation>Release (&amp;R)</translation>
    </message>
    <message>
        <source>Edit and release (&amp;E)...</source>
        <translation>Edit and release (&amp;E)...</translation>
    </message>
    <message>
        <source>Drop (&amp;D)</source>
        <translation>Drop (&amp;D)</translation>
    </message>
    <message>
        <source>HOLD: both sides wait for you.</source>
        <translation>HOLD: both sides wait for you.</translation>
    </message>
    <message>
        <source>HOLD: the client&apos;s lines wait for you.</source>
        <translation>HOLD: the client&apos;s lines wait for you.</translation>
    </message>
    <message>
        <source>HOLD: the server&apos;s lines wait for you.</source>
        <translation>HOLD: the server&apos;s lines wait for you.</translation>
    </message>
    <message>
        <source>%1 Held: %2 of the client&apos;s lines (C&gt;), %3 of the server&apos;s (U&gt;).</source>
        <translation>%1 Held: %2 of the client&apos;s lines (C&gt;), %3 of the server&apos;s (U&gt;).</translation>
    </message>
</context>
<context>
    <name>lantern::TLanternForm</name>
    <message>
        <source>実行(&amp;R)</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <source>停止(&amp;R)</source>
        <translation>Stop (&amp;R)</translation>
    </message>
    <message>
        <source>ﾎﾟｰﾄ(&amp;P)</source>
        <translation>&amp;Port</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>ﾎﾟｰﾄ番号</source>
        <translation>The port number</translation>
    </message>
    <message>
        <source>%1 は有効なﾎﾟｰﾄ番号ではありません。1～65535 の範囲で指定してください</source>
        <translation>%1 is not a valid port number. Enter a number from 1 to 65535.</translation>
    </message>
    <message>
        <source>%1番ﾎﾟｰﾄは、すでに他のｱﾌﾟﾘｹｰｼｮﾝで使用されています</source>
        <translation>Port %1 is already in use by another program.</translation>
    </message>
    <message>
        <source>%1番ﾎﾟｰﾄを開く権限がありません (%2)</source>
        <translation>No permission to open port %1 (%2).</translation>
    </message>
    <message>
        <source>%1番ﾎﾟｰﾄを開けません (%2)</source>
        <translation>Cannot open port %1 (%2).</translation>
    </message>
    <message>
        <source>TLS: %1</source>
        <translation>TLS: %1</translation>
    </message>
    <message>
        <source>SHA-256 %1</source>
        <translation>SHA-256 %1</translation>
    </message>
    <message>
        <source>Relay to %1: %2</source>
        <translation>Relay to %1: %2</translation>
    </message>
</context>
<context>
    <name>lantern::TLineEditor</name>
    <message>
        <source>cannot use the terminal for editing</source>
        <translation>cannot use the terminal for editing</translation>
    </message>
    <message>
        <source>cannot start the line editor</source>
        <translation>cannot start the line editor</translation>
    </message>
</context>
<context>
    <name>lantern::TLogView</name>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>すべて選択(&amp;A)</source>
        <translation>Select &amp;All</translation>
    </message>
</context>
<context>
    <name>lantern::TOverviewForm</name>
    <message>
        <source>接続一覧 - Lantern</source>
        <translation>Connections - Lantern</translation>
    </message>
    <message>
        <source>絞り込み (ｱﾄﾞﾚｽ、ﾎｽﾄ名、状態...)</source>
        <translation>Filter (address, host name, state...)</translation>
    </message>
    <message>
        <source>接続 %1 件 (うち接続中 %2 件)、表示 %3 件</source>
        <translation>%1 connections (%2 open), %3 shown</translation>
    </message>
</context>
<context>
    <name>lantern::TPop3Client</name>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>End</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>lantern::TReceiveDialog</name>
    <message>
        <source>受信ﾌｧｲﾙ</source>
        <translation>Receive File</translation>
    </message>
    <message>
        <source>受信ﾌｧｲﾙ(&amp;F)</source>
        <translation>&amp;File to receive into</translation>
    </message>
    <message>
        <source>受信ｻｲｽﾞ(&amp;S)</source>
        <translation>&amp;Size (bytes)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>すべてのﾌｧｲﾙ (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>lantern::TRulesDialog</name>
    <message>
        <source>Auto-replies</source>
        <translation>Auto-replies</translation>
    </message>
    <message>
        <source>&amp;Greeting sent to every new connection (empty: none):</source>
        <translation>&amp;Greeting sent to every new connection (empty: none):</translation>
    </message>
    <message>
        <source>&amp;Rules, tried in order; the first whose pattern matches a line answers it.
In a reply \1 to \9 stand for the pattern&apos;s groups, \r\n for a line break.</source>
        <translation>&amp;Rules, tried in order; the first whose pattern matches a line answers it.
In a reply \1 to \9 stand for the pattern&apos;s groups, \r\n for a line break.</translation>
    </message>
    <message>
        <source>Pattern</source>
        <translation>Pattern</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>Re&amp;move</source>
        <translation>Re&amp;move</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>&amp;Up</translation>
    </message>
    <message>
        <source>&amp;Down</source>
        <translation>&amp;Down</translation>
    </message>
    <message>
        <source>&amp;Keep clients that have finished sending (half-closed), for replies</source>
        <translation>&amp;Keep clients that have finished sending (half-closed), for replies</translation>
    </message>
    <message>
        <source>A bare &amp;LF also ends a client&apos;s line (line end lf; off: CR LF only)</source>
        <translation>A bare &amp;LF also ends a client&apos;s line (line end lf; off: CR LF only)</translation>
    </message>
    <message>
        <source>Rule %1: the pattern &quot;%2&quot; does not compile: %3</source>
        <translation>Rule %1: the pattern &quot;%2&quot; does not compile: %3</translation>
    </message>
    <message>
        <source>Auto-replies...</source>
        <translation>Auto-replies...</translation>
    </message>
    <message>
        <source>then starttls: TLS begins right after the reply</source>
        <translation>then starttls: TLS begins right after the reply</translation>
    </message>
    <message>
        <source>Then STARTTLS</source>
        <translation>Then STARTTLS</translation>
    </message>
    <message>
        <source>the client, relayed too</source>
        <translation>the client, relayed too</translation>
    </message>
    <message>
        <source>the relayed server</source>
        <translation>the relayed server</translation>
    </message>
    <message>
        <source>the client</source>
        <translation>the client</translation>
    </message>
    <message>
        <source>Lines of</source>
        <translation>Lines of</translation>
    </message>
    <message>
        <source>Whose lines the rule answers. Relaying, a rule for the server&apos;s lines sends its reply to the client in place of the line; one for the client&apos;s keeps the line from the server.</source>
        <translation>Whose lines the rule answers. Relaying, a rule for the server&apos;s lines sends its reply to the client in place of the line; one for the client&apos;s keeps the line from the server.</translation>
    </message>
</context>
<context>
    <name>lantern::TTerminalScreen</name>
    <message>
        <source>... and %1 more</source>
        <translation>... and %1 more</translation>
    </message>
</context>
<context>
    <name>lantern::TTerminalSession</name>
    <message>
        <source>cannot name the file &quot;%1&quot;: a character in it has no code page 932 form</source>
        <translation>cannot name the file &quot;%1&quot;: a character in it has no code page 932 form</translation>
    </message>
    <message>
        <source>cannot make an event descriptor: %1</source>
        <translation>cannot make an event descriptor: %1</translation>
    </message>
    <message>
        <source>listening on every address, port %2; type &quot;n text&quot; to reply to connection n, :help for more</source>
        <translation>listening on every address, port %2; type &quot;n text&quot; to reply to connection n, :help for more</translation>
    </message>
    <message>
        <source>listening on every address, port %2; no commands are read: SIGINT or SIGTERM stops it</source>
        <translation>listening on every address, port %2; no commands are read: SIGINT or SIGTERM stops it</translation>
    </message>
    <message>
        <source>listening on %1, port %2; type &quot;n text&quot; to reply to connection n, :help for more</source>
        <translation>listening on %1, port %2; type &quot;n text&quot; to reply to connection n, :help for more</translation>
    </message>
    <message>
        <source>listening on %1, port %2; no commands are read: SIGINT or SIGTERM stops it</source>
        <translation>listening on %1, port %2; no commands are read: SIGINT or SIGTERM stops it</translation>
    </message>
    <message>
        <source>%1; lines are read as they are typed</source>
        <translation>%1; lines are read as they are typed</translation>
    </message>
    <message>
        <source>the input has ended; serving until SIGINT or SIGTERM</source>
        <translation>the input has ended; serving until SIGINT or SIGTERM</translation>
    </message>
    <message>
        <source>stopping</source>
        <translation>stopping</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>(more not shown)</source>
        <translation>(more not shown)</translation>
    </message>
    <message>
        <source>%1 since %2</source>
        <translation>%1 since %2</translation>
    </message>
    <message>
        <source>no connections</source>
        <translation>no connections</translation>
    </message>
    <message>
        <source>showing clients&apos; bytes as %1</source>
        <translation>showing clients&apos; bytes as %1</translation>
    </message>
    <message>
        <source>usage: :mode %1</source>
        <translation>usage: :mode %1</translation>
    </message>
    <message>
        <source>closing</source>
        <translation>closing</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a command; :help lists the commands</source>
        <translation>&quot;%1&quot; is not a command; :help lists the commands</translation>
    </message>
    <message>
        <source>usage: :send n FILE</source>
        <translation>usage: :send n FILE</translation>
    </message>
    <message>
        <source>usage: :receive n COUNT FILE (COUNT a number of bytes from 1 to %1)</source>
        <translation>usage: :receive n COUNT FILE (COUNT a number of bytes from 1 to %1)</translation>
    </message>
    <message>
        <source>receiving %1 byte into %2</source>
        <translation>receiving %1 byte into %2</translation>
    </message>
    <message>
        <source>bad hex: %1 (usage: :hex n 48 49 0D 0A)</source>
        <translation>bad hex: %1 (usage: :hex n 48 49 0D 0A)</translation>
    </message>
    <message>
        <source>no open connection &quot;%1&quot; (:list shows them)</source>
        <translation>no open connection &quot;%1&quot; (:list shows them)</translation>
    </message>
    <message>
        <source>commands:
  n text                 reply &quot;text&quot; to connection n (n alone: a bare CR LF)
  :hex n HEX             send hex bytes exactly, e.g. :hex 1 48 49 0D 0A
  :send n FILE           send the file&apos;s bytes to connection n (~/ is home)
  :receive n COUNT FILE  write the next COUNT bytes connection n sends into FILE
  :mode MODE             show clients&apos; bytes as text, utf8, latin1, escaped or hex
  :list                  the open connections
  :close n               disconnect connection n
  :starttls n [text]     reply &quot;text&quot; (if any), then start TLS on connection n
  :upstream n text       relaying: send &quot;text&quot; to connection n&apos;s server instead
  :hold n client|server [off]  relaying: hold that side&apos;s lines (off: let all go on)
  :release n ID          relaying: let held line ID (as U3 or C1) go on as it came
  :edit n ID text        relaying: send &quot;text&quot; on in place of held line ID
  :drop n ID             relaying: held line ID never reaches the other side
  :help                  this list
  :quit                  stop listening and end every connection (or Ctrl-D)
</source>
        <translation>commands:
  n text                 reply &quot;text&quot; to connection n (n alone: a bare CR LF)
  :hex n HEX             send hex bytes exactly, e.g. :hex 1 48 49 0D 0A
  :send n FILE           send the file&apos;s bytes to connection n (~/ is home)
  :receive n COUNT FILE  write the next COUNT bytes connection n sends into FILE
  :mode MODE             show clients&apos; bytes as text, utf8, latin1, escaped or hex
  :list                  the open connections
  :close n               disconnect connection n
  :starttls n [text]     reply &quot;text&quot; (if any), then start TLS on connection n
  :upstream n text       relaying: send &quot;text&quot; to connection n&apos;s server instead
  :hold n client|server [off]  relaying: hold that side&apos;s lines (off: let all go on)
  :release n ID          relaying: let held line ID (as U3 or C1) go on as it came
  :edit n ID text        relaying: send &quot;text&quot; on in place of held line ID
  :drop n ID             relaying: held line ID never reaches the other side
  :help                  this list
  :quit                  stop listening and end every connection (or Ctrl-D)
</translation>
    </message>
    <message>
        <source>usage: :hold n client|server [off]</source>
        <translation>usage: :hold n client|server [off]</translation>
    </message>
    <message>
        <source>usage: %1 n ID (ID as the HELD row shows it, e.g. U3)</source>
        <translation>usage: %1 n ID (ID as the HELD row shows it, e.g. U3)</translation>
    </message>
</context>
<context>
    <name>lantern::TTlsCertificateDialog</name>
    <message>
        <source>TLS certificate</source>
        <translation>TLS certificate</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <translation>B&amp;rowse...</translation>
    </message>
    <message>
        <source>Certificate (PEM)</source>
        <translation>Certificate (PEM)</translation>
    </message>
    <message>
        <source>Key (PEM)</source>
        <translation>Key (PEM)</translation>
    </message>
    <message>
        <source>Both empty: a self-signed certificate for localhost, 127.0.0.1 and ::1, kept in %1.</source>
        <translation>Both empty: a self-signed certificate for localhost, 127.0.0.1 and ::1, kept in %1.</translation>
    </message>
    <message>
        <source>&amp;Certificate:</source>
        <translation>&amp;Certificate:</translation>
    </message>
    <message>
        <source>&amp;Key:</source>
        <translation>&amp;Key:</translation>
    </message>
    <message>
        <source>PEM files (*.pem *.crt *.key);;All files (*)</source>
        <translation>PEM files (*.pem *.crt *.key);;All files (*)</translation>
    </message>
    <message>
        <source>Give both the certificate and its key, or neither.</source>
        <translation>Give both the certificate and its key, or neither.</translation>
    </message>
    <message>
        <source>TLS: %1</source>
        <translation>TLS: %1</translation>
    </message>
</context>
<context>
    <name>lantern::TTransferProgress</name>
    <message>
        <source>%1 of %2 (%3%)</source>
        <translation>%1 of %2 (%3%)</translation>
    </message>
    <message>
        <source>Send File: %1 %2</source>
        <translation>Send File: %1 %2</translation>
    </message>
    <message>
        <source>Receive File: %1 %2</source>
        <translation>Receive File: %1 %2</translation>
    </message>
    <message>
        <source>%1, %2/s</source>
        <translation>%1, %2/s</translation>
    </message>
</context>
<context>
    <name>lantern::TWorkbench</name>
    <message>
        <source>接続一覧(&amp;L)...</source>
        <translation>Connection &amp;List...</translation>
    </message>
    <message>
        <source>接続ごとに記録ﾌｧｲﾙを書く(&amp;T)...</source>
        <translation>Write a &amp;Transcript of Every Connection...</translation>
    </message>
    <message>
        <source>記録ﾌｧｲﾙのﾌｫﾙﾀﾞ</source>
        <translation>Folder for Transcripts</translation>
    </message>
    <message>
        <source>記録ﾌｧｲﾙを書けません: %1 (%2)。接続はそのまま続けます</source>
        <translation>Cannot write transcripts to %1 (%2). The connections go on without them.</translation>
    </message>
    <message>
        <source>Client windows as tabs of one window (from the next start)</source>
        <translation>Client windows as tabs of one window (from the next start)</translation>
    </message>
    <message>
        <source>TLS from the first byte (from the next Run)</source>
        <translation>TLS from the first byte (from the next Run)</translation>
    </message>
    <message>
        <source>TLS certificate...</source>
        <translation>TLS certificate...</translation>
    </message>
    <message>
        <source>Relay to a server (from the next Run)...</source>
        <translation>Relay to a server (from the next Run)...</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation>Relay</translation>
    </message>
    <message>
        <source>Relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address); empty: no relay. From the next Run.</source>
        <translation>Relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address); empty: no relay. From the next Run.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>lantern: no display to show its windows on.
Start it on a desktop session (DISPLAY or WAYLAND_DISPLAY set), or choose a Qt platform:
  lantern -platform vnc:port=5900   and connect a VNC viewer to port 5900
  lantern -platform offscreen       to run without showing anything
</source>
        <translation>lantern: no display to show its windows on.
Start it on a desktop session (DISPLAY or WAYLAND_DISPLAY set), or choose a Qt platform:
  lantern -platform vnc:port=5900   and connect a VNC viewer to port 5900
  lantern -platform offscreen       to run without showing anything
</translation>
    </message>
    <message>
        <source>lantern: no transcripts in %1: %2</source>
        <translation>lantern: no transcripts in %1: %2</translation>
    </message>
    <message>
        <source>lantern: cannot write transcripts to %1: %2</source>
        <translation>lantern: cannot write transcripts to %1: %2</translation>
    </message>
    <message>
        <source>--cert and --key go together</source>
        <translation>--cert and --key go together</translation>
    </message>
    <message>
        <source>no home folder to keep a certificate in; give --cert and --key</source>
        <translation>no home folder to keep a certificate in; give --cert and --key</translation>
    </message>
    <message>
        <source>lantern: TLS: %1</source>
        <translation>lantern: TLS: %1</translation>
    </message>
    <message>
        <source>lantern: TLS with the certificate %1, SHA-256 fingerprint %2</source>
        <translation>lantern: TLS with the certificate %1, SHA-256 fingerprint %2</translation>
    </message>
    <message>
        <source>The self-signed TLS certificate %1 has the SHA-256 fingerprint
  %2
</source>
        <translation>The self-signed TLS certificate %1 has the SHA-256 fingerprint
  %2
</translation>
    </message>
</context>
</TS>
