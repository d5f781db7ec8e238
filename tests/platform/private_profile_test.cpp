/*
 * Checks an INI file class by writing exact bytes to a temporary folder, reading and changing
 * values through PrivateProfile, and comparing the file byte for byte after Save. Writes stay in
 * the object until Save puts them on disk. The tests hold it to leaving untouched lines as they
 * were, including comments, blanks, line ends and bytes that do not decode, and to keeping the
 * file's encoding unless new text does not fit it. They also cover saves that fail and folders
 * that cannot be written.
 */
#include "platform/private_profile.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace
{
// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch in the
// comparison that follows.
QByteArray ReadAll( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

// Writes without text mode, so the line ends reach the disk exactly as given. A failed ASSERT
// leaves only this helper and not the calling test, and it needs a function that returns void.
void WriteAll( const QString &path, const QByteArray &bytes )
{
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  file.write( bytes );
}
} // namespace

TEST( PrivateProfile, ReadsByTheProfileConventions )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  // Longer than the 2047 characters that ReadString hands out, so that both the cut and the
  // rewrite further down can be seen.
  const QByteArray longValue( 3000, 'x' );
  WriteAll( path, "; comment\r\n"
                  "[Section]\r\n"
                  "Plain=value\r\n"
                  "  Spaced  =   padded value  \r\n"
                  "Quoted=\"in quotes\"\r\n"
                  "Single='single'\r\n"
                  "Half=\"open\r\n"
                  "Long=" +
                    longValue +
                    "\r\n"
                    "Hex1=0x1F\r\n"
                    "Hex2=$1F\r\n"
                    "Neg=-12\r\n"
                    "Short0x=0x\r\n"
                    "Letters=abc\r\n"
                    "Empty=\r\n"
                    "Two=2\r\n"
                    "Zero=0\r\n"
                    "[作業環境]\r\n"
                    "スコープの色=255:0:0\r\n" );
  const PrivateProfile file( path );
  struct TextCase
  {
      QString section;
      QString key;
      QString expected;
  };
  // Section and key names match without case, blanks around names and values are dropped, and a
  // matching pair of single or double quotes is removed, while a lone quote stays. A key with
  // nothing after the equals sign gives an empty text and not the default.
  const TextCase texts[] = {
    { "Section", "Plain", "value" },          { "SECTION", "plain", "value" },      { "section", "SPACED", "padded value" },
    { "Section", "Quoted", "in quotes" },     { "Section", "Single", "single" },    { "Section", "Half", "\"open" },
    { "Section", "Missing", "default" },      { "Missing", "Plain", "default" },    { "作業環境", "スコープの色", "255:0:0" },
    { "Section", "Empty", "" },
  };
  for ( const TextCase &c : texts )
    EXPECT_EQ( file.ReadString( c.section, c.key, "default" ), c.expected ) << c.key.toStdString();
  EXPECT_EQ( file.ReadString( "Section", "Long", "" ).size(), 2047 );
  // writing back what was read keeps the longer value whole
  PrivateProfile writer( path );
  // The text written is the cut one of 2047 characters. It equals what the key reads as, so the
  // line counts as unchanged; otherwise the save would shorten the 3000 characters in the file.
  writer.WriteString( "Section", "Long", writer.ReadString( "Section", "Long", "" ) );
  writer.Save();
  EXPECT_TRUE( ReadAll( path ).contains( "Long=" + longValue + "\r\n" ) );

  struct IntCase
  {
      QString key;
      int expected;
  };
  // Both 0x and $ introduce hexadecimal digits: 1F is 1 * 16 + 15 = 31. A prefix without digits,
  // letters and an empty value are no numbers and give the default of 7, like a missing key.
  const IntCase integers[] = { { "Hex1", 31 }, { "Hex2", 31 }, { "Neg", -12 }, { "Short0x", 7 }, { "Letters", 7 }, { "Empty", 7 }, { "Missing", 7 } };
  for ( const IntCase &c : integers )
    EXPECT_EQ( file.ReadInteger( "Section", c.key, 7 ), c.expected ) << c.key.toStdString();
  // A bool is read as a number, true if it is not 0. Letters is no number, so the default comes
  // back, whichever it is.
  EXPECT_TRUE( file.ReadBool( "Section", "Two", false ) );
  EXPECT_FALSE( file.ReadBool( "Section", "Zero", true ) );
  EXPECT_TRUE( file.ReadBool( "Section", "Letters", true ) );
  EXPECT_FALSE( file.ReadBool( "Section", "Letters", false ) );

  // a missing file gives the defaults
  const PrivateProfile none( dir.filePath( "none.ini" ) );
  EXPECT_EQ( none.ReadString( "a", "b", "d" ), "d" );
  EXPECT_EQ( none.ReadInteger( "a", "b", 5 ), 5 );
}

TEST( PrivateProfile, SaveKeepsOtherLinesAndAppends )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  // The unknown key has blanks around its equals sign and at its end, which a save that rebuilt
  // every line would lose.
  const QByteArray original = "; kept comment\r\n"
                              "[作業環境]\r\n"
                              "unknown key = kept  \r\n"
                              "スコープの色=1:2:3\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "x=1\r\n";
  WriteAll( path, original );
  PrivateProfile file( path );
  // The three writes take different paths: the first replaces a value in place, the second adds a
  // key after the last filled line of its section, before the blank line, and the third opens a
  // new section at the end of the file with a blank line ahead of it.
  file.WriteString( "作業環境", "スコープの色", "255:0:0" );
  file.WriteString( "作業環境", "スコープサイズ", "-20" );
  file.WriteInteger( "印刷設定", "印刷の中心基準", 2 );
  file.Save();
  EXPECT_EQ( ReadAll( path ), QByteArray( "; kept comment\r\n"
                                          "[作業環境]\r\n"
                                          "unknown key = kept  \r\n"
                                          "スコープの色=255:0:0\r\n"
                                          "スコープサイズ=-20\r\n"
                                          "\r\n"
                                          "[Other]\r\n"
                                          "x=1\r\n"
                                          "\r\n"
                                          "[印刷設定]\r\n"
                                          "印刷の中心基準=2\r\n" ) );

  // the first save creates the file, in UTF-8
  const QString fresh = dir.filePath( "new.ini" );
  // Nothing is on disk yet, so the first section gets no blank line before it. Lines end in CRLF,
  // and true is stored as 1.
  PrivateProfile created( fresh );
  created.WriteBool( "作業環境", "ウィンドウ１のタイトル", true );
  created.Save();
  EXPECT_EQ( ReadAll( fresh ), QByteArray( "[作業環境]\r\nウィンドウ１のタイトル=1\r\n" ) );
}

TEST( PrivateProfile, KeepsTheEncodingOfTheFile )
{
  QTemporaryDir dir;
  struct Case
  {
      TextEncoding encoding;
      const char *name;
  };
  const Case cases[] = { { TextEncoding::Utf16LE, "utf16.ini" }, { TextEncoding::ShiftJis, "sjis.ini" }, { TextEncoding::Utf8, "utf8.ini" } };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    const QString path = dir.filePath( c.name );
    // The encoding is not passed to PrivateProfile, which has to recognise it from these bytes and
    // use it again when saving.
    WriteAll( path, EncodeText( "[作業環境]\r\nスコープの色=1:2:3\r\n", c.encoding ) );
    PrivateProfile file( path );
    EXPECT_EQ( file.Encoding(), c.encoding );
    EXPECT_EQ( file.ReadString( "作業環境", "スコープの色", "" ), "1:2:3" );
    file.WriteString( "作業環境", "スコープサイズ", "-20" );
    file.Save();
    EXPECT_EQ( ReadAll( path ), EncodeText( "[作業環境]\r\nスコープの色=1:2:3\r\nスコープサイズ=-20\r\n", c.encoding ) );
  }
  // The text is a byte order mark followed by the two bytes of the letter. The literal is split
  // because a hex escape would otherwise swallow the a as another digit, and the length of 4 takes
  // in the closing zero as the high byte.
  EXPECT_EQ( EncodeText( "a", TextEncoding::Utf16LE ), QByteArray( "\xFF\xFE" "a", 4 ) );
}

TEST( PrivateProfile, FailedWritesLeaveTheOldFile )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  WriteAll( path, "[作業環境]\r\nスコープの色=1:2:3\r\n" );
  PrivateProfile file( path );
  file.WriteString( "作業環境", "スコープの色", "9:9:9" );
  // The function given to Save runs before the old file is replaced, so an error thrown from it
  // stands in for a write that fails halfway.
  EXPECT_THROW( file.Save( [] { throw AppError( "disk full" ); } ), AppError );
  EXPECT_EQ( ReadAll( path ), QByteArray( "[作業環境]\r\nスコープの色=1:2:3\r\n" ) );
  EXPECT_EQ( QDir( dir.path() ).entryList( QDir::Files ), QStringList { "orvanta_sync.ini" } ) << "a temporary file was left behind";

  // a folder that cannot take the file: read-only (not for root, who writes anyway),
  // and a "folder" that is a plain file (for everybody)
  const QString locked = dir.filePath( "locked" );
  ASSERT_TRUE( QDir().mkdir( locked ) );
  ASSERT_EQ( chmod( locked.toLocal8Bit().constData(), 0555 ), 0 );
  WriteAll( dir.filePath( "plain" ), "a file, not a folder" );
  QStringList unwritablePaths = { dir.filePath( "plain" ) + "/orvanta_sync.ini" };
  if ( geteuid() != 0 )
    unwritablePaths << locked + "/orvanta_sync.ini";
  for ( const QString &target : unwritablePaths )
  {
    PrivateProfile unwritable( target );
    unwritable.WriteString( "a", "b", "c" );
    try
    {
      unwritable.Save();
      // Reached only if Save returns normally, which would mean that a lost write went unreported.
      ADD_FAILURE() << "no error for " << target.toStdString();
    }
    catch ( const AppError &error )
    {
      // The message has to name the file, so that the user can tell which path could not be
      // written.
      EXPECT_TRUE( error.message().contains( target ) ) << error.message().toStdString();
    }
  }
  chmod( locked.toLocal8Bit().constData(), 0755 );
}

TEST( PrivateProfile, DemoFileWithAStrayByteKeepsEveryKeyAndLine )
{
  const QByteArray demo = ReadAll( ORVANTA_DEMO_DIR "/orvanta_sync.ini" );
  QList<std::tuple<QString, QString, QString>> entries;
  QString current;
  // The expected entries come from a small parser of the test's own, so the class is not checked
  // against itself. The value is everything after the first equals sign, later ones included, and
  // trimming also takes off a carriage return.
  for ( const QString &line : QString::fromUtf8( demo ).split( '\n' ) )
  {
    if ( line.startsWith( '[' ) )
      current = line.mid( 1, line.indexOf( ']' ) - 1 );
    else if ( line.contains( '=' ) )
      entries.append( { current, line.section( '=', 0, 0 ), line.section( '=', 1 ).trimmed() } );
  }
  // Without this the loops below would pass on an empty or missing demo file.
  ASSERT_GE( entries.size(), 10 );

  // a comment holding a byte that is no UTF-8, after the first line
  QByteArray original = demo;
  // The byte FF occurs nowhere in valid UTF-8, so a strict decoder would reject the whole file.
  // One such byte must neither change the detected encoding nor be altered by a save.
  original.insert( original.indexOf( '\n' ) + 1, "; \xFF 旧\n" );
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  WriteAll( path, original );
  PrivateProfile file( path );
  EXPECT_EQ( file.Encoding(), TextEncoding::Utf8 );
  for ( const auto &[section, key, value] : entries )
    EXPECT_EQ( file.ReadString( section, key, "(missing)" ), value ) << key.toStdString();

  // Writes back every value just as it was read, so the save has to give the same bytes, stray one
  // included.
  for ( const auto &[section, key, value] : entries )
    file.WriteString( section, key, value );
  file.Save();
  EXPECT_EQ( ReadAll( path ), original );

  const auto &[changedSection, changedKey, oldValue] = entries.at( entries.size() / 2 );
  // Taking in the line ends on both sides makes this match a whole line and not the tail of a
  // longer key. The count of 1 then ensures that the replacement below touches no other line.
  const QByteArray oldLine = ( '\n' + changedKey + '=' + oldValue + '\n' ).toUtf8();
  ASSERT_EQ( original.count( oldLine ), 1 );
  file.WriteString( changedSection, changedKey, "999" );
  file.Save();
  // The replacement works on a copy, because QByteArray::replace changes the array it is called
  // on.
  EXPECT_EQ( ReadAll( path ), QByteArray( original ).replace( oldLine, ( '\n' + changedKey + "=999\n" ).toUtf8() ) );
}

TEST( PrivateProfile, ShiftJisFileTakesTextBeyondShiftJisAsUtf16 )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  const QString original = "; 設定\r\n"
                           "[作業環境]\r\n"
                           "スコープの色=1:2:3\r\n"
                           "ウィンドウ１のタイトル=①～\r\n";
  struct Case
  {
      QString section;
      QString value;
      TextEncoding encoding;
      QString added;
  };
  const QString minus( QChar( 0x2212 ) );
  // A character that the Shift_JIS file cannot hold turns the whole file into UTF-16, whether it
  // stands in a value or in a section name. The last case stays in Shift_JIS, as its characters
  // fit.
  const Case cases[] = {
    { "作業環境", "𠮷野家", TextEncoding::Utf16LE, "スコープの名前=𠮷野家\r\n" },
    { "作業環境", "café", TextEncoding::Utf16LE, "スコープの名前=café\r\n" },
    { "作業環境", minus + "5", TextEncoding::Utf16LE, "スコープの名前=" + minus + "5\r\n" },
    { "Café", "1", TextEncoding::Utf16LE, "\r\n[Café]\r\nスコープの名前=1\r\n" },
    { "作業環境", "髙①", TextEncoding::ShiftJis, "スコープの名前=髙①\r\n" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.value.toStdString() );
    WriteAll( path, EncodeText( original, TextEncoding::ShiftJis ) );
    PrivateProfile file( path );
    ASSERT_EQ( file.Encoding(), TextEncoding::ShiftJis );
    file.WriteString( c.section, "スコープの名前", c.value );
    file.Save();
    // 作業環境 is the last section, so a new key lands at the very end and the expected file is simply
    // the old text plus the added lines.
    EXPECT_EQ( ReadAll( path ), EncodeText( original + c.added, c.encoding ) );

    // A new object reads from disk, which shows that the older values also survived the change of
    // encoding.
    const PrivateProfile reread( path );
    EXPECT_EQ( reread.Encoding(), c.encoding );
    EXPECT_EQ( reread.ReadString( "作業環境", "スコープの色", "" ), "1:2:3" );
    EXPECT_EQ( reread.ReadString( "作業環境", "ウィンドウ１のタイトル", "" ), "①～" );
    EXPECT_EQ( reread.ReadString( c.section, "スコープの名前", "" ), c.value );
  }
}

TEST( PrivateProfile, EachLineKeepsItsOwnEnd )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  // each file gets a=9 (changed), b=2 (unchanged where present) and [T] d=7
  struct Case
  {
      const char *name;
      QByteArray original;
      QString bRead;
      QByteArray expected;
  };
  // A changed line keeps its own end, and b, which already reads as 2, keeps its quotes and
  // blanks. In both mixed files new line ends are CRLF, even where LF comes first; a file with
  // only LF gets LF, and one with no line end gets CRLF. If the last line had no end, the new last
  // line has none either.
  const Case cases[] = {
    { "mixed, no end after the last line", "[S]\r\na=1\nb=2\r\n; \xFF\n\n[T]\nc=3", "2", "[S]\r\na=9\nb=2\r\n; \xFF\n\n[T]\nc=3\r\nd=7" },
    { "mixed, LF first", "[S]\na = \"1\"\r\n b = '2' \n[T]\r\n", "2", "[S]\na=9\r\n b = '2' \n[T]\r\nd=7\r\n" },
    { "LF only", "[S]\na=1\nb=2\n\n[T]\n", "2", "[S]\na=9\nb=2\n\n[T]\nd=7\n" },
    { "no line end at all", "[S]", "(missing)", "[S]\r\na=9\r\nb=2\r\n\r\n[T]\r\nd=7" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    WriteAll( path, c.original );
    PrivateProfile file( path );
    EXPECT_EQ( file.ReadString( "S", "b", "(missing)" ), c.bRead );
    file.WriteString( "S", "a", "9" );
    file.WriteString( "S", "b", "2" );
    file.WriteString( "T", "d", "7" );
    file.Save();
    EXPECT_EQ( ReadAll( path ), c.expected );
  }
}

TEST( PrivateProfile, SavesAWritableFileInAReadOnlyFolder )
{
  // under /tmp, so that an unprivileged user can reach the folder
  QTemporaryDir dir( "/tmp/orvanta-profile-XXXXXX" );
  ASSERT_TRUE( dir.isValid() );
  const QByteArray folder = dir.path().toLocal8Bit();
  const QString path = dir.filePath( "orvanta_sync.ini" );
  WriteAll( path, "[作業環境]\r\nスコープの色=1:2:3\r\n" );
  // The file is open to everybody while its folder will not be, so the save can change the file's
  // contents but cannot create another file beside it.
  ASSERT_EQ( chmod( path.toLocal8Bit().constData(), 0666 ), 0 );
  // Turns the outcome into a bool, because the forked child can report to the parent only through
  // its exit code and no exception may leave it.
  const auto save = [&path] {
    try
    {
      PrivateProfile file( path );
      file.WriteString( "作業環境", "スコープの色", "9:9:9" );
      file.Save();
      return true;
    }
    catch ( ... )
    {
      return false;
    }
  };
  if ( geteuid() == 0 )
  {
    // root writes into any folder: the save runs as nobody, in a folder of root's
    ASSERT_EQ( chmod( folder.constData(), 0755 ), 0 );
    const pid_t child = fork();
    ASSERT_GE( child, 0 );
    if ( child == 0 )
    {
      // The group has to change first, since the process loses the right to do so once it is no
      // longer root. Code 2 means that the switch failed or that the folder can still be written,
      // so the save would prove nothing.
      if ( setgid( 65534 ) != 0 || setuid( 65534 ) != 0 || access( folder.constData(), W_OK ) == 0 )
        _exit( 2 );
      // _exit ends the child on the spot, without running destructors or the remaining tests. A
      // normal return would let the child's copy of the QTemporaryDir delete the folder that the
      // parent still needs.
      _exit( save() ? 0 : 1 );
    }
    int status = 0;
    ASSERT_EQ( waitpid( child, &status, 0 ), child );
    ASSERT_TRUE( WIFEXITED( status ) );
    if ( WEXITSTATUS( status ) == 2 )
      GTEST_SKIP() << "cannot save as an unprivileged user";
    EXPECT_EQ( WEXITSTATUS( status ), 0 ) << "the save failed";
  }
  else
  {
    ASSERT_EQ( chmod( folder.constData(), 0555 ), 0 );
    if ( access( folder.constData(), W_OK ) == 0 )
    {
      // The write permission returns before the test ends, because QTemporaryDir cannot delete the
      // file from a read-only folder.
      chmod( folder.constData(), 0700 );
      GTEST_SKIP() << "the folder cannot be made read-only";
    }
    EXPECT_TRUE( save() );
    chmod( folder.constData(), 0700 );
  }
  EXPECT_EQ( ReadAll( path ), QByteArray( "[作業環境]\r\nスコープの色=9:9:9\r\n" ) );
  EXPECT_EQ( QDir( dir.path() ).entryList( QDir::Files ), QStringList { "orvanta_sync.ini" } );
}

TEST( PrivateProfile, AppendingAfterALastLineWithoutEndKeepsItsValue )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  // each file's last line has no line end; [S] b=2 and [T] d=7 are appended after it
  struct Case
  {
      const char *name;
      QByteArray original;
      QString aRead;
  };
  // The first file is 2 + 8 * 2 + 1 = 19 bytes long, so its last byte is half a unit and must not
  // shift the text appended after it. In the third, a bare LF put after the value would form CRLF,
  // and the carriage return would no longer read as part of it.
  const Case cases[] = {
    // a cut file: half a UTF-16 code unit after the last line
    { "UTF-16 with a stray last byte", EncodeText( "[S]\r\na=1", TextEncoding::Utf16LE ) + 'x', "1" },
    { "UTF-16 whole", EncodeText( "[S]\r\na=1", TextEncoding::Utf16LE ), "1" },
    // LF line ends, and a carriage return that belongs to the value
    { "a carriage return last", "[S]\na=1\r", "1\r" },
    { "UTF-8", "[S]\na=1", "1" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    WriteAll( path, c.original );
    PrivateProfile file( path );
    ASSERT_EQ( file.ReadString( "S", "a", "(missing)" ), c.aRead );
    file.WriteString( "S", "b", "2" );
    file.WriteString( "T", "d", "7" );
    file.Save();

    // Reads the saved file afresh, since the first object could still hold the right values when
    // the bytes on disk are wrong.
    const PrivateProfile reread( path );
    EXPECT_EQ( reread.ReadString( "S", "a", "(missing)" ), c.aRead );
    EXPECT_EQ( reread.ReadString( "S", "b", "(missing)" ), "2" );
    EXPECT_EQ( reread.ReadString( "T", "d", "(missing)" ), "7" );
  }
}
