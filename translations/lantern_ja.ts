<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>lantern::TClientForm</name>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>開く(&amp;O)...</translation>
    </message>
    <message>
        <source>名前をつけて保存(&amp;A)...</source>
        <translation>名前をつけて保存(&amp;A)...</translation>
    </message>
    <message>
        <source>切断(&amp;C)</source>
        <translation>切断(&amp;C)</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>すべてのﾌｧｲﾙ (*.*)|*.*</source>
        <translation>すべてのﾌｧｲﾙ (*.*)|*.*</translation>
    </message>
    <message>
        <source>送信(&amp;S)</source>
        <translation>送信(&amp;S)</translation>
    </message>
    <message>
        <source>記録を保存(&amp;T)...</source>
        <translation>記録を保存(&amp;T)...</translation>
    </message>
    <message>
        <source>ﾃｷｽﾄ (Shift_JIS)</source>
        <translation>ﾃｷｽﾄ (Shift_JIS)</translation>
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
        <translation>制御ｺｰﾄﾞをｴｽｹｰﾌﾟ (\r \n \x00)</translation>
    </message>
    <message>
        <source>16進ﾀﾞﾝﾌﾟ</source>
        <translation>16進ﾀﾞﾝﾌﾟ</translation>
    </message>
    <message>
        <source>時刻を表示(&amp;T)</source>
        <translation>時刻を表示(&amp;T)</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>行末 CR LF</source>
        <translation>行末 CR LF</translation>
    </message>
    <message>
        <source>行末 LF</source>
        <translation>行末 LF</translation>
    </message>
    <message>
        <source>行末なし</source>
        <translation>行末なし</translation>
    </message>
    <message>
        <source>16進で入力(&amp;H)</source>
        <translation>16進で入力(&amp;H)</translation>
    </message>
    <message>
        <source>返信(&amp;R)</source>
        <translation>返信(&amp;R)</translation>
    </message>
    <message>
        <source>Bad hex: %1</source>
        <translation>16進の誤り: %1</translation>
    </message>
    <message>
        <source>hex bytes, as typed</source>
        <translation>16進 (入力どおりのﾊﾞｲﾄ)</translation>
    </message>
    <message>
        <source>%1 with \r \n \t \xNN, %2</source>
        <translation>%1 (\r \n \t \xNN 可)、%2</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1、%2</translation>
    </message>
    <message>
        <source>Reply: %1</source>
        <translation>返信: %1</translation>
    </message>
    <message>
        <source>Reply in hex, e.g. 48 45 4C 4C 4F 0D 0A (no line end added)</source>
        <translation>16進で返信 (例: 48 45 4C 4C 4F 0D 0A、行末は付きません)</translation>
    </message>
    <message>
        <source>Reply in %1 (Enter sends, Ctrl+Enter starts a new line)</source>
        <translation>%1 で返信 (Enter で送信、Ctrl+Enter で改行)</translation>
    </message>
    <message>
        <source>番号 %1  窓 %2  ﾎﾟｰﾄ %3</source>
        <translation>番号 %1  窓 %2  ﾎﾟｰﾄ %3</translation>
    </message>
    <message>
        <source>  … more bytes wait than are shown</source>
        <translation>  … 表示しきれないﾊﾞｲﾄが続きます</translation>
    </message>
</context>
<context>
    <name>lantern::TConnectionTable</name>
    <message>
        <source>ﾊﾝﾄﾞｼｪｲｸ</source>
        <translation>ﾊﾝﾄﾞｼｪｲｸ</translation>
    </message>
    <message>
        <source>接続中</source>
        <translation>接続中</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ受信中</source>
        <translation>ﾌｧｲﾙ受信中</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ送信中</source>
        <translation>ﾌｧｲﾙ送信中</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>番号</source>
        <translation>番号</translation>
    </message>
    <message>
        <source>窓</source>
        <translation>窓</translation>
    </message>
    <message>
        <source>ｱﾄﾞﾚｽ</source>
        <translation>ｱﾄﾞﾚｽ</translation>
    </message>
    <message>
        <source>ﾎﾟｰﾄ</source>
        <translation>ﾎﾟｰﾄ</translation>
    </message>
    <message>
        <source>ﾎｽﾄ名</source>
        <translation>ﾎｽﾄ名</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>接続時刻</source>
        <translation>接続時刻</translation>
    </message>
    <message>
        <source>受信ﾊﾞｲﾄ</source>
        <translation>受信ﾊﾞｲﾄ</translation>
    </message>
    <message>
        <source>受信行</source>
        <translation>受信行</translation>
    </message>
    <message>
        <source>送信ﾊﾞｲﾄ</source>
        <translation>送信ﾊﾞｲﾄ</translation>
    </message>
    <message>
        <source>送信行</source>
        <translation>送信行</translation>
    </message>
    <message>
        <source>最終活動</source>
        <translation>最終活動</translation>
    </message>
</context>
<context>
    <name>lantern::TDDXItem</name>
    <message>
        <source>%1は数値を指定してください</source>
        <translation>%1は数値を指定してください</translation>
    </message>
    <message>
        <source>%1は %2 以上の値を入力してください</source>
        <translation>%1は %2 以上の値を入力してください</translation>
    </message>
    <message>
        <source>%1は %2 以内の値を入力してください</source>
        <translation>%1は %2 以内の値を入力してください</translation>
    </message>
    <message>
        <source>%1は %2 文字以上を入力してください</source>
        <translation>%1は %2 文字以上を入力してください</translation>
    </message>
    <message>
        <source>%1は %2 文字以内で入力してください</source>
        <translation>%1は %2 文字以内で入力してください</translation>
    </message>
    <message>
        <source>%1は 192.168.0.1 のようなIPｱﾄﾞﾚｽを指定してください</source>
        <translation>%1は 192.168.0.1 のようなIPｱﾄﾞﾚｽを指定してください</translation>
    </message>
    <message>
        <source>%1の各ｵｸﾃｯﾄは 0～255 の範囲で指定してください</source>
        <translation>%1の各ｵｸﾃｯﾄは 0～255 の範囲で指定してください</translation>
    </message>
</context>
<context>
    <name>lantern::TLanternForm</name>
    <message>
        <source>実行(&amp;R)</source>
        <translation>実行(&amp;R)</translation>
    </message>
    <message>
        <source>停止(&amp;R)</source>
        <translation>停止(&amp;R)</translation>
    </message>
    <message>
        <source>ﾎﾟｰﾄ(&amp;P)</source>
        <translation>ﾎﾟｰﾄ(&amp;P)</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>ﾎﾟｰﾄ番号</source>
        <translation>ﾎﾟｰﾄ番号</translation>
    </message>
    <message>
        <source>%1 は有効なﾎﾟｰﾄ番号ではありません。1～65535 の範囲で指定してください</source>
        <translation>%1 は有効なﾎﾟｰﾄ番号ではありません。1～65535 の範囲で指定してください</translation>
    </message>
    <message>
        <source>%1番ﾎﾟｰﾄは、すでに他のｱﾌﾟﾘｹｰｼｮﾝで使用されています</source>
        <translation>%1番ﾎﾟｰﾄは、すでに他のｱﾌﾟﾘｹｰｼｮﾝで使用されています</translation>
    </message>
    <message>
        <source>%1番ﾎﾟｰﾄを開く権限がありません (%2)</source>
        <translation>%1番ﾎﾟｰﾄを開く権限がありません (%2)</translation>
    </message>
    <message>
        <source>%1番ﾎﾟｰﾄを開けません (%2)</source>
        <translation>%1番ﾎﾟｰﾄを開けません (%2)</translation>
    </message>
</context>
<context>
    <name>lantern::TLogView</name>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>コピー(&amp;C)</translation>
    </message>
    <message>
        <source>すべて選択(&amp;A)</source>
        <translation>すべて選択(&amp;A)</translation>
    </message>
</context>
<context>
    <name>lantern::TOverviewForm</name>
    <message>
        <source>接続一覧 - Lantern</source>
        <translation>接続一覧 - Lantern</translation>
    </message>
    <message>
        <source>絞り込み (ｱﾄﾞﾚｽ、ﾎｽﾄ名、状態...)</source>
        <translation>絞り込み (ｱﾄﾞﾚｽ、ﾎｽﾄ名、状態...)</translation>
    </message>
    <message>
        <source>接続 %1 件 (うち接続中 %2 件)、表示 %3 件</source>
        <translation>接続 %1 件 (うち接続中 %2 件)、表示 %3 件</translation>
    </message>
</context>
<context>
    <name>lantern::TPop3Client</name>
    <message>
        <source>開始</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>中止</translation>
    </message>
</context>
<context>
    <name>lantern::TReceiveDialog</name>
    <message>
        <source>受信ﾌｧｲﾙ</source>
        <translation>受信ﾌｧｲﾙ</translation>
    </message>
    <message>
        <source>受信ﾌｧｲﾙ(&amp;F)</source>
        <translation>受信ﾌｧｲﾙ(&amp;F)</translation>
    </message>
    <message>
        <source>受信ｻｲｽﾞ(&amp;S)</source>
        <translation>受信ｻｲｽﾞ(&amp;S)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>すべてのﾌｧｲﾙ (*)</source>
        <translation>すべてのﾌｧｲﾙ (*)</translation>
    </message>
</context>
<context>
    <name>lantern::TRulesDialog</name>
    <message>
        <source>Auto-replies</source>
        <translation>自動応答</translation>
    </message>
    <message>
        <source>&amp;Greeting sent to every new connection (empty: none):</source>
        <translation>接続ごとに最初に送る挨拶(&amp;G) (空なら送りません):</translation>
    </message>
    <message>
        <source>&amp;Rules, tried in order; the first whose pattern matches a line answers it.
In a reply \1 to \9 stand for the pattern&apos;s groups, \r\n for a line break.</source>
        <translation>規則(&amp;R): 上から順に試し、行に最初に一致したﾊﾟﾀｰﾝの規則が応答します。
応答の \1～\9 はﾊﾟﾀｰﾝのｸﾞﾙｰﾌﾟ、\r\n は改行です。</translation>
    </message>
    <message>
        <source>Pattern</source>
        <translation>ﾊﾟﾀｰﾝ</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>応答</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>追加(&amp;A)</translation>
    </message>
    <message>
        <source>Re&amp;move</source>
        <translation>削除(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>上へ(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Down</source>
        <translation>下へ(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Keep clients that have finished sending (half-closed), for replies</source>
        <translation>送信を終えたｸﾗｲｱﾝﾄ (ﾊｰﾌｸﾛｰｽﾞ) も返信のために残す(&amp;K)</translation>
    </message>
    <message>
        <source>A bare &amp;LF also ends a client&apos;s line (line end lf; off: CR LF only)</source>
        <translation>LF だけでもｸﾗｲｱﾝﾄの行の終わりとする(&amp;L) (行末 lf。ｵﾌなら CR LF のみ)</translation>
    </message>
    <message>
        <source>Rule %1: the pattern &quot;%2&quot; does not compile: %3</source>
        <translation>規則 %1: ﾊﾟﾀｰﾝ &quot;%2&quot; を解釈できません: %3</translation>
    </message>
    <message>
        <source>Auto-replies...</source>
        <translation>自動応答...</translation>
    </message>
</context>
<context>
    <name>lantern::TWorkbench</name>
    <message>
        <source>接続一覧(&amp;L)...</source>
        <translation>接続一覧(&amp;L)...</translation>
    </message>
    <message>
        <source>接続ごとに記録ﾌｧｲﾙを書く(&amp;T)...</source>
        <translation>接続ごとに記録ﾌｧｲﾙを書く(&amp;T)...</translation>
    </message>
    <message>
        <source>記録ﾌｧｲﾙのﾌｫﾙﾀﾞ</source>
        <translation>記録ﾌｧｲﾙのﾌｫﾙﾀﾞ</translation>
    </message>
    <message>
        <source>記録ﾌｧｲﾙを書けません: %1 (%2)。接続はそのまま続けます</source>
        <translation>記録ﾌｧｲﾙを書けません: %1 (%2)。接続はそのまま続けます</translation>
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
        <translation>lantern: ウィンドウを表示するディスプレイがありません。
デスクトップのセッションで起動するか (DISPLAY または WAYLAND_DISPLAY を設定)、Qt のプラットフォームを指定してください:
  lantern -platform vnc:port=5900   VNC ビューアでポート 5900 に接続する
  lantern -platform offscreen       何も表示せずに動かす
</translation>
    </message>
    <message>
        <source>lantern: no transcripts in %1: %2</source>
        <translation>lantern: %1 に記録ファイルを書けません: %2</translation>
    </message>
    <message>
        <source>lantern: cannot write transcripts to %1: %2</source>
        <translation>lantern: 記録ファイルを %1 に書けません: %2</translation>
    </message>
</context>
</TS>
