<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>lantern-harvest</name>
    <message>
        <source>usage: %1 URL [KEYWORD...]</source>
        <translation>使い方: %1 URL [キーワード...]</translation>
    </message>
    <message>
        <source>%1: status %2, %3 bytes</source>
        <translation>%1: ステータス %2、%3 バイト</translation>
    </message>
    <message>
        <source>%1: no page to scan (status %2 %3)</source>
        <translation>%1: 調べるページがありません (ステータス %2 %3)</translation>
    </message>
    <message>
        <source>malformed URL or busy</source>
        <translation>URL が不正か、処理中です</translation>
    </message>
    <message>
        <source>%1: transfer failed (phase %2): %3</source>
        <translation>%1: 転送に失敗しました (段階 %2): %3</translation>
    </message>
    <message>
        <source>links</source>
        <translation>リンク</translation>
    </message>
    <message>
        <source>images</source>
        <translation>画像</translation>
    </message>
    <message>
        <source>keyword hits</source>
        <translation>キーワードの出現</translation>
    </message>
    <message>
        <source>not a URL; write http://HOST[:PORT]/PATH</source>
        <translation>URL ではありません。http://ホスト[:ポート]/パス の形で指定してください</translation>
    </message>
    <message>
        <source>the scheme %1 is not supported; only http is</source>
        <translation>スキーム %1 には対応していません。対応しているのは http だけです</translation>
    </message>
    <message>
        <source>the URL names no host</source>
        <translation>URL にホストがありません</translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; is not a number from 1 to 65535</source>
        <translation>ポート &quot;%1&quot; は 1～65535 の数値ではありません</translation>
    </message>
</context>
<context>
    <name>lantern-mime-tree</name>
    <message>
        <source>%1 [%2] charset %3</source>
        <translation>%1 [%2] 文字コード %3</translation>
    </message>
    <message>
        <source>, file &quot;%1&quot;</source>
        <translation>、ファイル &quot;%1&quot;</translation>
    </message>
    <message>
        <source>, %1 bytes decoded</source>
        <translation>、デコード後 %1 バイト</translation>
    </message>
    <message>
        <source>, %1 parts</source>
        <translation>、%1 パート</translation>
    </message>
    <message>
        <source>usage: %1 MESSAGE-FILE</source>
        <translation>使い方: %1 メッセージファイル</translation>
    </message>
    <message>
        <source>%1: cannot read %2: %3</source>
        <translation>%1: %2 を読めません: %3</translation>
    </message>
    <message>
        <source>File:    %1 (%2 bytes)</source>
        <translation>ファイル: %1 (%2 バイト)</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>件名:     %1</translation>
    </message>
    <message>
        <source>From:    %1</source>
        <translation>差出人:   %1</translation>
    </message>
    <message>
        <source>Mailer:  %1</source>
        <translation>メーラー: %1</translation>
    </message>
    <message>
        <source>
Parts:</source>
        <translation>
パート:</translation>
    </message>
    <message>
        <source>
Received trail (%1, earliest relay first):</source>
        <translation>
配送経路 (%1 件、最初の中継から):</translation>
    </message>
    <message>
        <source>%1: %2 is not a mail message (it starts with no header field)</source>
        <translation>%1: %2 はメールのメッセージではありません (ヘッダーのフィールドで始まっていません)</translation>
    </message>
    <message>
        <source>Date:    %1</source>
        <translation>日付:     %1</translation>
    </message>
    <message>
        <source>Date:    (none)</source>
        <translation>日付:     (なし)</translation>
    </message>
</context>
<context>
    <name>lantern-pop3-fetch</name>
    <message>
        <source>usage: %1 (--account LINE | --host HOST [--port N] --user USER [--password PW] [--apop])
       --folder DIR [--dustbox DIR] [--state FILE] [--delete UID]...
</source>
        <translation>使い方: %1 (--account 行 | --host ホスト [--port N] --user ユーザー [--password パスワード] [--apop])
        --folder フォルダー [--dustbox フォルダー] [--state ファイル] [--delete UID]...
</translation>
    </message>
    <message>
        <source>%1: cannot create %2</source>
        <translation>%1: %2 を作成できません</translation>
    </message>
    <message>
        <source>%1 message(s) fetched into %2</source>
        <translation>%1 通のメッセージを %2 に受信しました</translation>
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
POP3 アカウントの新しいメッセージをフォルダーに受信し、やりとりを表示します。
  --account LINE   name,user,password,host,port,apop,... を 1 行で
  --host HOST      サーバー。--port N でそのポート (110)
  --user USER      ユーザー。パスワードは --password PW、なければ
                   LANTERN_POP3_PASSWORD、なければ端末で尋ねます
  --apop           USER と PASS の代わりに APOP でログインする
  --folder DIR     メッセージを保存するフォルダー (なければ作ります)
  --dustbox DIR    保存後に削除したメッセージのファイルの移動先
  --state FILE     受信済みの UID。読み込み、書き戻します
  --delete UID     そのメッセージをサーバーから削除する (繰り返し可)
終了ステータス: 0 受信した。1 サーバーに接続できない、ログインか一覧を
拒まれた、またはファイルを書けない。2 コマンド行の誤り。
</translation>
    </message>
    <message>
        <source>Password for %1 at %2: </source>
        <translation>%2 の %1 のパスワード: </translation>
    </message>
</context>
<context>
    <name>lantern::HexInput</name>
    <message>
        <source>&quot;%1&quot; (group %2) holds &apos;%3&apos;, which is not a hex digit</source>
        <translation>&quot;%1&quot; (%2 番目のグループ) の &apos;%3&apos; は 16 進の数字ではありません</translation>
    </message>
    <message>
        <source>&quot;%1&quot; (group %2) has an odd number of digits; write each byte as two digits</source>
        <translation>&quot;%1&quot; (%2 番目のグループ) の桁数が奇数です。1 バイトは 2 桁で書いてください</translation>
    </message>
    <message>
        <source>no bytes to send</source>
        <translation>送信するバイトがありません</translation>
    </message>
</context>
<context>
    <name>lantern::ReplyComposer</name>
    <message>
        <source>Not sent: %1 (character %2) cannot be written in %3; choose another display mode or remove it</source>
        <translation>送信しませんでした: %1 (%2 文字目) は %3 で表せません。別の表示モードを選ぶか、その文字を削除してください</translation>
    </message>
    <message>
        <source>Not sent: this system cannot convert to Shift_JIS (CP932)</source>
        <translation>送信しませんでした: このシステムでは Shift_JIS (CP932) に変換できません</translation>
    </message>
    <message>
        <source>Not sent: bad escape &quot;%1&quot; (character %2); write \r, \n, \t, \xNN with two hex digits, or \\ for a backslash</source>
        <translation>送信しませんでした: &quot;%1&quot; (%2 文字目) は正しいエスケープではありません。\r、\n、\t、\xNN (NN は 16 進 2 桁)、バックスラッシュは \\ と書いてください</translation>
    </message>
</context>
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
    <message>
        <source>Not connected: the reply was not sent.</source>
        <translation>接続していません。返信は送られませんでした。</translation>
    </message>
    <message>
        <source>返信して TLS を開始(&amp;L)</source>
        <translation>返信して TLS を開始(&amp;L)</translation>
    </message>
    <message>
        <source>The go-ahead before TLS is one line.</source>
        <translation>TLS の前の返信は 1 行だけです。</translation>
    </message>
    <message>
        <source>Send the line to the relayed server (&amp;U)</source>
        <translation>中継先のサーバーへ送る(&amp;U)</translation>
    </message>
    <message>
        <source>A line to the server is one line.</source>
        <translation>サーバーへ送るのは 1 行だけです。</translation>
    </message>
    <message>
        <source>Hold the client&apos;s lines (&amp;H)</source>
        <translation>ｸﾗｲｱﾝﾄの行を保留(&amp;H)</translation>
    </message>
    <message>
        <source>Hold the server&apos;s lines (&amp;W)</source>
        <translation>ｻｰﾊﾞの行を保留(&amp;W)</translation>
    </message>
    <message>
        <source>The line goes on as you leave it (escapes as \r \n \xHH):</source>
        <translation>この内容で転送します (\r \n \xHH で制御文字):</translation>
    </message>
</context>
<context>
    <name>lantern::TClientTabs</name>
    <message>
        <source>Clients</source>
        <translation>ｸﾗｲｱﾝﾄ</translation>
    </message>
    <message>
        <source>Filter by number or address</source>
        <translation>番号かｱﾄﾞﾚｽで絞り込み</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>ﾀﾌﾞを閉じる</translation>
    </message>
    <message>
        <source>Next tab</source>
        <translation>次のﾀﾌﾞ</translation>
    </message>
    <message>
        <source>Previous tab</source>
        <translation>前のﾀﾌﾞ</translation>
    </message>
</context>
<context>
    <name>lantern::TCommandLine</name>
    <message>
        <source>not an address of this machine, nor a host name that resolves (%1)</source>
        <translation>このマシンのアドレスでも、解決できるホスト名でもありません (%1)</translation>
    </message>
    <message>
        <source>a port is a number from 1 to 65535</source>
        <translation>ポート番号は 1～65535 の数値で指定してください</translation>
    </message>
    <message>
        <source>listen on port N at start (1 to 65535)</source>
        <translation>起動時にポート N で待ち受ける (1～65535)</translation>
    </message>
    <message>
        <source>the same as --port</source>
        <translation>--port と同じ</translation>
    </message>
    <message>
        <source>listen on this local address only (IPv4 or IPv6, e.g. 127.0.0.1 or ::1), or on every address of a host name (e.g. localhost)</source>
        <translation>このローカルアドレスだけで待ち受ける (IPv4 か IPv6。例: 127.0.0.1、::1)。ホスト名ならそのすべてのアドレスで待ち受ける (例: localhost)</translation>
    </message>
    <message>
        <source>auto-reply rules and greeting for this run (see the README for the format)</source>
        <translation>この実行で使う自動応答ルールとグリーティング (書式は README を参照)</translation>
    </message>
    <message>
        <source>a file name is expected</source>
        <translation>ファイル名を指定してください</translation>
    </message>
    <message>
        <source>write a transcript of every connection to its own file in DIR</source>
        <translation>接続ごとの記録を DIR 内の個別のファイルに書く</translation>
    </message>
    <message>
        <source>a folder name is expected</source>
        <translation>フォルダ名を指定してください</translation>
    </message>
    <message>
        <source>keep a client that has shut down its sending side, for replies</source>
        <translation>送信側を閉じたクライアントも、返信できるよう接続を保つ</translation>
    </message>
    <message>
        <source>what ends a client&apos;s line: CR LF (the default), or also a bare LF</source>
        <translation>クライアントの行の終わり: CR LF (既定)、または単独の LF も認める</translation>
    </message>
    <message>
        <source>crlf or lf is expected</source>
        <translation>crlf か lf を指定してください</translation>
    </message>
    <message>
        <source>speak Japanese or English (default: LANTERN_LANG, then the locale)</source>
        <translation>日本語か英語で表示する (既定: LANTERN_LANG、なければロケール)</translation>
    </message>
    <message>
        <source>ja or en is expected</source>
        <translation>ja か en を指定してください</translation>
    </message>
    <message>
        <source>the terminal mode without commands: serve until SIGINT or SIGTERM (needs --port)</source>
        <translation>コマンドを読まない端末モード: SIGINT か SIGTERM まで応答を続ける (--port が必要)</translation>
    </message>
    <message>
        <source>no windows: serve from this terminal (needs --port)</source>
        <translation>ウィンドウを使わず、この端末で応答する (--port が必要)</translation>
    </message>
    <message>
        <source>show this text and exit</source>
        <translation>この説明を表示して終了する</translation>
    </message>
    <message>
        <source>show the version and exit</source>
        <translation>バージョンを表示して終了する</translation>
    </message>
    <message>
        <source>unknown option %1 (see lantern --help)</source>
        <translation>不明なオプション %1 です (lantern --help を参照)</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 は値を取りません</translation>
    </message>
    <message>
        <source>%1 needs a value: %1 %2</source>
        <translation>%1 には値が必要です: %1 %2</translation>
    </message>
    <message>
        <source>bad value for %1: &quot;%2&quot;: %3</source>
        <translation>%1 の値 &quot;%2&quot; が正しくありません: %3</translation>
    </message>
    <message>
        <source>--headless needs --port N</source>
        <translation>--headless には --port N が必要です</translation>
    </message>
    <message>
        <source>--terminal needs --port N</source>
        <translation>--terminal には --port N が必要です</translation>
    </message>
    <message>
        <source>Usage: lantern [OPTIONS] [-platform NAME[:OPTIONS]] [Qt options]
       lantern --terminal --port N [OPTIONS]
       lantern --headless --port N --rules FILE [OPTIONS]

Plays the server side of TCP conversations by hand. Type a port and press Run; every
client that connects gets a window that shows what it sends and takes your replies.

</source>
        <translation>使い方: lantern [OPTIONS] [-platform NAME[:OPTIONS]] [Qt のオプション]
        lantern --terminal --port N [OPTIONS]
        lantern --headless --port N --rules FILE [OPTIONS]

TCP の会話のサーバー側を手作業で演じます。ポートを入力して「実行」を押すと、
接続してきたクライアントごとにウィンドウが開き、送られてきた内容を表示して
返信を受け付けます。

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
        <translation>  -platform vnc:port=5900   ウィンドウを VNC ビューアーに表示する
  -platform offscreen       ウィンドウを一切表示せずに動かす

オプションや値が正しくないときは、終了ステータス 2 で終了します。
SIGINT と SIGTERM はメインウィンドウの閉じるボタンと同じく働き、すべての接続を
閉じてプログラムを終了します。もう一度受けると即座に終了します。端末モードと
--headless では、待ち受けをやめてすべての接続を閉じ、終了ステータスは 0 です。
</translation>
    </message>
    <message>
        <source>show client windows as tabs of one window, for many connections</source>
        <translation>クライアントの窓を一つの窓のタブとして表示する (多数の接続向け)</translation>
    </message>
    <message>
        <source>speak TLS from the first byte, as POP3S, SMTPS and HTTPS servers do (a self-signed certificate for localhost unless --cert and --key are given)</source>
        <translation>POP3S, SMTPS, HTTPS ｻｰﾊﾞのように最初のﾊﾞｲﾄから TLS で話す (--cert と --key がなければ localhost 用の自己署名証明書)</translation>
    </message>
    <message>
        <source>the certificate&apos;s key (PEM, without a passphrase), with --cert</source>
        <translation>証明書の鍵 (PEM、ﾊﾟｽﾌﾚｰｽﾞなし)。--cert と共に</translation>
    </message>
    <message>
        <source>the TLS certificate (PEM), with --key; for --tls and STARTTLS</source>
        <translation>TLS の証明書 (PEM)。--key と共に。--tls と STARTTLS に使う</translation>
    </message>
    <message>
        <source>ask every TLS client for a certificate and take only one from the CAs in FILE (PEM); its subject is shown</source>
        <translation>すべての TLS ｸﾗｲｱﾝﾄに証明書を求め、FILE (PEM) の CA が発行したものだけを受け入れる。その subject を表示する</translation>
    </message>
    <message>
        <source>relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address) and show both sides (U&gt; for the server&apos;s lines)</source>
        <translation>すべての接続を HOST:PORT のサーバーに中継し、両側を表示する (IPv6 アドレスは [IPV6]:PORT。サーバーの行は U&gt;)</translation>
    </message>
    <message>
        <source>HOST:PORT or [IPV6]:PORT is expected</source>
        <translation>HOST:PORT か [IPV6]:PORT を指定してください</translation>
    </message>
    <message>
        <source>%1 does not resolve (%2)</source>
        <translation>%1 を解決できません (%2)</translation>
    </message>
    <message>
        <source>when the relayed server cannot be reached or closes first, keep the client for replies by hand</source>
        <translation>中継先のサーバーに接続できないか先に切断したとき、手で返信できるようクライアントを残す</translation>
    </message>
    <message>
        <source>speak TLS to the relayed server, checking its certificate and name against the system&apos;s CAs</source>
        <translation>中継先のｻｰﾊﾞと TLS で話す。その証明書と名前をｼｽﾃﾑの CA で確かめる</translation>
    </message>
    <message>
        <source>with --relay-tls: check the server against the CAs in FILE (PEM) instead</source>
        <translation>--relay-tls と共に: ｼｽﾃﾑの CA の代わりに FILE (PEM) の CA でｻｰﾊﾞを確かめる</translation>
    </message>
    <message>
        <source>with --relay-tls: do not check the server&apos;s certificate (every connection&apos;s log warns of it)</source>
        <translation>--relay-tls と共に: ｻｰﾊﾞの証明書を確かめない (接続ごとのﾛｸﾞに警告が出る)</translation>
    </message>
    <message>
        <source>%1: this build of Lantern has no TLS</source>
        <translation>%1: この Lantern は TLS なしでﾋﾞﾙﾄﾞされています</translation>
    </message>
    <message>
        <source>%1 needs --relay-tls</source>
        <translation>%1 には --relay-tls が必要です</translation>
    </message>
    <message>
        <source>--relay-tls needs --relay HOST:PORT</source>
        <translation>--relay-tls には --relay HOST:PORT が必要です</translation>
    </message>
    <message>
        <source>--relay-ca and --relay-insecure cannot be used together</source>
        <translation>--relay-ca と --relay-insecure は同時に指定できません</translation>
    </message>
    <message>
        <source>--relay-ca: cannot read %1 (%2)</source>
        <translation>--relay-ca: %1 を読めません (%2)</translation>
    </message>
    <message>
        <source>--relay-ca: %1 holds no CA certificate that can be used (%2)</source>
        <translation>--relay-ca: %1 に使える CA 証明書がありません (%2)</translation>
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
    <message>
        <source>failed: %1</source>
        <translation>失敗: %1</translation>
    </message>
    <message>
        <source>TLS</source>
        <translation>TLS</translation>
    </message>
    <message>
        <source>HOLD %1</source>
        <translation>保留 %1</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>ｻｰﾊﾞ</translation>
    </message>
    <message>
        <source>From server</source>
        <translation>ｻｰﾊﾞから</translation>
    </message>
    <message>
        <source>To server</source>
        <translation>ｻｰﾊﾞへ</translation>
    </message>
    <message>
        <source>Held</source>
        <translation>保留</translation>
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
    <name>lantern::THeldPanel</name>
    <message>
        <source>Release (&amp;R)</source>
        <translation>転送(&amp;R)</translation>
    </message>
    <message>
        <source>Edit and release (&amp;E)...</source>
        <translation>編集して転送(&amp;E)...</translation>
    </message>
    <message>
        <source>Drop (&amp;D)</source>
        <translation>破棄(&amp;D)</translation>
    </message>
    <message>
        <source>HOLD: both sides wait for you.</source>
        <translation>保留中: 両方向の行を止めています。</translation>
    </message>
    <message>
        <source>HOLD: the client&apos;s lines wait for you.</source>
        <translation>保留中: ｸﾗｲｱﾝﾄの行を止めています。</translation>
    </message>
    <message>
        <source>HOLD: the server&apos;s lines wait for you.</source>
        <translation>保留中: ｻｰﾊﾞの行を止めています。</translation>
    </message>
    <message>
        <source>%1 Held: %2 of the client&apos;s lines (C&gt;), %3 of the server&apos;s (U&gt;).</source>
        <translation>%1 保留: ｸﾗｲｱﾝﾄ %2 行 (C&gt;)、ｻｰﾊﾞ %3 行 (U&gt;)。</translation>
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
        <translation>中継先 %1: %2</translation>
    </message>
</context>
<context>
    <name>lantern::TLineEditor</name>
    <message>
        <source>cannot use the terminal for editing</source>
        <translation>端末を行編集に使えません</translation>
    </message>
    <message>
        <source>cannot start the line editor</source>
        <translation>行エディターを開始できません</translation>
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
    <message>
        <source>then starttls: TLS begins right after the reply</source>
        <translation>then starttls: 返信のすぐ後に TLS を始める</translation>
    </message>
    <message>
        <source>Then STARTTLS</source>
        <translation>返信後 STARTTLS</translation>
    </message>
    <message>
        <source>the client, relayed too</source>
        <translation>ｸﾗｲｱﾝﾄ (中継中も)</translation>
    </message>
    <message>
        <source>the relayed server</source>
        <translation>中継先のｻｰﾊﾞ</translation>
    </message>
    <message>
        <source>the client</source>
        <translation>ｸﾗｲｱﾝﾄ</translation>
    </message>
    <message>
        <source>Lines of</source>
        <translation>対象の行</translation>
    </message>
    <message>
        <source>Whose lines the rule answers. Relaying, a rule for the server&apos;s lines sends its reply to the client in place of the line; one for the client&apos;s keeps the line from the server.</source>
        <translation>どちらの行に応答するか。中継中、ｻｰﾊﾞの行への規則はその行の代わりに返信をｸﾗｲｱﾝﾄへ送り、ｸﾗｲｱﾝﾄの行への規則はその行をｻｰﾊﾞへ送りません。</translation>
    </message>
</context>
<context>
    <name>lantern::TTerminalScreen</name>
    <message>
        <source>... and %1 more</source>
        <translation>... ほか %1 件</translation>
    </message>
</context>
<context>
    <name>lantern::TTerminalSession</name>
    <message>
        <source>cannot name the file &quot;%1&quot;: a character in it has no code page 932 form</source>
        <translation>ファイル &quot;%1&quot; を扱えません: コードページ 932 で表せない文字が含まれています</translation>
    </message>
    <message>
        <source>cannot make an event descriptor: %1</source>
        <translation>イベント記述子を作れません: %1</translation>
    </message>
    <message>
        <source>listening on every address, port %2; type &quot;n text&quot; to reply to connection n, :help for more</source>
        <translation>すべてのアドレスのポート %2 で待ち受けています。&quot;n text&quot; で接続 n に返信、:help で詳細</translation>
    </message>
    <message>
        <source>listening on every address, port %2; no commands are read: SIGINT or SIGTERM stops it</source>
        <translation>すべてのアドレスのポート %2 で待ち受けています。コマンドは読みません: SIGINT か SIGTERM で停止します</translation>
    </message>
    <message>
        <source>listening on %1, port %2; type &quot;n text&quot; to reply to connection n, :help for more</source>
        <translation>%1 のポート %2 で待ち受けています。&quot;n text&quot; で接続 n に返信、:help で詳細</translation>
    </message>
    <message>
        <source>listening on %1, port %2; no commands are read: SIGINT or SIGTERM stops it</source>
        <translation>%1 のポート %2 で待ち受けています。コマンドは読みません: SIGINT か SIGTERM で停止します</translation>
    </message>
    <message>
        <source>%1; lines are read as they are typed</source>
        <translation>%1。行編集なしで入力を読みます</translation>
    </message>
    <message>
        <source>the input has ended; serving until SIGINT or SIGTERM</source>
        <translation>入力が終わりました。SIGINT か SIGTERM まで応答を続けます</translation>
    </message>
    <message>
        <source>stopping</source>
        <translation>停止しています</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止しました</translation>
    </message>
    <message>
        <source>(more not shown)</source>
        <translation>(以降は省略)</translation>
    </message>
    <message>
        <source>%1 since %2</source>
        <translation>%1 (%2 から接続中)</translation>
    </message>
    <message>
        <source>no connections</source>
        <translation>接続はありません</translation>
    </message>
    <message>
        <source>showing clients&apos; bytes as %1</source>
        <translation>クライアントのバイトを %1 で表示します</translation>
    </message>
    <message>
        <source>usage: :mode %1</source>
        <translation>使い方: :mode %1</translation>
    </message>
    <message>
        <source>closing</source>
        <translation>切断しています</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a command; :help lists the commands</source>
        <translation>&quot;%1&quot; はコマンドではありません。:help でコマンドの一覧を表示します</translation>
    </message>
    <message>
        <source>usage: :send n FILE</source>
        <translation>使い方: :send n FILE</translation>
    </message>
    <message>
        <source>usage: :receive n COUNT FILE (COUNT a number of bytes from 1 to %1)</source>
        <translation>使い方: :receive n COUNT FILE (COUNT は 1～%1 のバイト数)</translation>
    </message>
    <message>
        <source>receiving %1 byte into %2</source>
        <translation>%1 バイトを %2 に受信します</translation>
    </message>
    <message>
        <source>bad hex: %1 (usage: :hex n 48 49 0D 0A)</source>
        <translation>16 進の誤り: %1 (使い方: :hex n 48 49 0D 0A)</translation>
    </message>
    <message>
        <source>no open connection &quot;%1&quot; (:list shows them)</source>
        <translation>開いている接続 &quot;%1&quot; はありません (:list で一覧を表示)</translation>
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
        <translation>コマンド:
  n text                 接続 n に &quot;text&quot; を返信 (n だけなら CR LF だけを送る)
  :hex n HEX             16 進のバイトをそのまま送信 (例: :hex 1 48 49 0D 0A)
  :send n FILE           ファイルの内容を接続 n に送信 (~/ はホーム)
  :receive n COUNT FILE  接続 n から次に届く COUNT バイトを FILE に書く
  :mode MODE             受信バイトの表示: text、utf8、latin1、escaped、hex
  :list                  開いている接続の一覧
  :close n               接続 n を切断
  :starttls n [text]     &quot;text&quot; を返信してから (あれば) 接続 n で TLS を始める
  :upstream n text       中継中: &quot;text&quot; を接続 n のサーバーのほうへ送る
  :hold n client|server [off]  中継中: その側の行を保留 (off: すべて転送)
  :release n ID          中継中: 保留中の行 ID (U3、C1 など) をそのまま転送
  :edit n ID text        中継中: 保留中の行 ID の代わりに &quot;text&quot; を転送
  :drop n ID             中継中: 保留中の行 ID を破棄 (相手には届かない)
  :help                  この一覧
  :quit                  待ち受けをやめ、すべての接続を終える (Ctrl-D でも同じ)
</translation>
    </message>
    <message>
        <source>usage: :hold n client|server [off]</source>
        <translation>使い方: :hold n client|server [off]</translation>
    </message>
    <message>
        <source>usage: %1 n ID (ID as the HELD row shows it, e.g. U3)</source>
        <translation>使い方: %1 n ID (ID は HELD の行に出るもの、例: U3)</translation>
    </message>
</context>
<context>
    <name>lantern::TTlsCertificateDialog</name>
    <message>
        <source>TLS certificate</source>
        <translation>TLS 証明書</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>参照(&amp;B)...</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <translation>参照(&amp;R)...</translation>
    </message>
    <message>
        <source>Certificate (PEM)</source>
        <translation>証明書 (PEM)</translation>
    </message>
    <message>
        <source>Key (PEM)</source>
        <translation>鍵 (PEM)</translation>
    </message>
    <message>
        <source>Both empty: a self-signed certificate for localhost, 127.0.0.1 and ::1, kept in %1.</source>
        <translation>両方とも空欄: localhost, 127.0.0.1, ::1 用の自己署名証明書を使います (%1 に保存)。</translation>
    </message>
    <message>
        <source>&amp;Certificate:</source>
        <translation>証明書(&amp;C):</translation>
    </message>
    <message>
        <source>&amp;Key:</source>
        <translation>鍵(&amp;K):</translation>
    </message>
    <message>
        <source>PEM files (*.pem *.crt *.key);;All files (*)</source>
        <translation>PEM ﾌｧｲﾙ (*.pem *.crt *.key);;すべてのﾌｧｲﾙ (*)</translation>
    </message>
    <message>
        <source>Give both the certificate and its key, or neither.</source>
        <translation>証明書と鍵は両方指定するか、両方とも空欄にしてください。</translation>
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
        <translation>%1 / %2 (%3%)</translation>
    </message>
    <message>
        <source>Send File: %1 %2</source>
        <translation>ファイル送信: %1 %2</translation>
    </message>
    <message>
        <source>Receive File: %1 %2</source>
        <translation>ファイル受信: %1 %2</translation>
    </message>
    <message>
        <source>%1, %2/s</source>
        <translation>%1、%2/s</translation>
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
    <message>
        <source>Client windows as tabs of one window (from the next start)</source>
        <translation>ｸﾗｲｱﾝﾄの窓を一つの窓のﾀﾌﾞにする(次回の起動から)</translation>
    </message>
    <message>
        <source>TLS from the first byte (from the next Run)</source>
        <translation>最初から TLS で話す(次回の実行から)</translation>
    </message>
    <message>
        <source>TLS certificate...</source>
        <translation>TLS 証明書...</translation>
    </message>
    <message>
        <source>Relay to a server (from the next Run)...</source>
        <translation>サーバーへ中継(次回の実行から)...</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation>中継</translation>
    </message>
    <message>
        <source>Relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address); empty: no relay. From the next Run.</source>
        <translation>すべての接続を HOST:PORT のサーバーへ中継します (IPv6 アドレスは [IPV6]:PORT)。空欄なら中継しません。次回の実行から有効です。</translation>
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
    <message>
        <source>--cert and --key go together</source>
        <translation>--cert と --key は両方指定してください</translation>
    </message>
    <message>
        <source>no home folder to keep a certificate in; give --cert and --key</source>
        <translation>証明書を置くﾎｰﾑﾌｫﾙﾀﾞがありません。--cert と --key を指定してください</translation>
    </message>
    <message>
        <source>lantern: TLS: %1</source>
        <translation>lantern: TLS: %1</translation>
    </message>
    <message>
        <source>lantern: TLS with the certificate %1, SHA-256 fingerprint %2</source>
        <translation>lantern: TLS 証明書 %1、SHA-256 ﾌｨﾝｶﾞｰﾌﾟﾘﾝﾄ %2</translation>
    </message>
    <message>
        <source>The self-signed TLS certificate %1 has the SHA-256 fingerprint
  %2
</source>
        <translation>自己署名の TLS 証明書 %1 の SHA-256 ﾌｨﾝｶﾞｰﾌﾟﾘﾝﾄ:
  %2
</translation>
    </message>
</context>
</TS>
