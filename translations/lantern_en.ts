<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
</context>
</TS>
