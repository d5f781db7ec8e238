/*
 * Reads and writes a line-based text format of [project] and [layer] sections, and makes a QGIS
 * layer from a single layer entry. Reading first collects the lines as key and value pairs per
 * section, then turns those into a ProjectDescription; the writer puts out the same keys, so a key
 * changed on one side must change on the other. Paths stay as written in the description and are
 * resolved against the project's folder only when CreateProjectLayer runs. A malformed file raises
 * AppError as a whole, while a layer that fails to load reports through its error text, so that
 * the caller can go on with the rest.
 */
#include "project_file.h"
#include "platform/file_errors.h"

#include "data_source_check.h"

#include "platform/text_encoding.h"
#include "scale_text.h"
#include "util/error.h"

#include <qgsdatasourceuri.h>
#include <qgsproviderregistry.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace
{
// Written as the format key and compared whole, case included, on reading. Changing it makes files
// written with the present text unreadable.
const char *kFormatLine = "orvanta-project 1";

using Section = QList<std::pair<QString, QString>>;

// Returns the first entry whose key matches without case; a repeated key further down has no
// effect. The fallback serves only a missing key: "area_color=" yields the empty text.
QString Value( const Section &section, const char *key, const QString &fallback = QString() )
{
  for ( const auto &entry : section )
  {
    if ( entry.first.compare( QLatin1String( key ), Qt::CaseInsensitive ) == 0 )
      return entry.second;
  }
  return fallback;
}

// Tells a key with an empty value from a missing one, which the result of Value alone cannot show.
bool Has( const Section &section, const char *key )
{
  for ( const auto &entry : section )
  {
    if ( entry.first.compare( QLatin1String( key ), Qt::CaseInsensitive ) == 0 )
      return true;
  }
  return false;
}

// Any other word, and the empty text of a missing key, gives the fallback: "visible=maybe" leaves
// the layer visible.
bool Flag( const QString &text, bool fallback )
{
  const QString t = text.trimmed().toLower();
  if ( t == QLatin1String( "1" ) || t == QLatin1String( "true" ) || t == QLatin1String( "yes" ) )
    return true;
  if ( t == QLatin1String( "0" ) || t == QLatin1String( "false" ) || t == QLatin1String( "no" ) )
    return false;
  return fallback;
}

// Serves both directions, name to style in ParseStyle and style to name in WriteProjectFile. The
// names must be lower case, since ParseStyle lowers the text before it compares.
const QList<std::pair<MarkerStyle, QString>> &MarkerNames()
{
  static const QList<std::pair<MarkerStyle, QString>> names = {
    { MarkerStyle::Box, "box" },         { MarkerStyle::Circle, "circle" }, { MarkerStyle::Triangle, "triangle" },
    { MarkerStyle::Diamond, "diamond" }, { MarkerStyle::Cross, "cross" },
  };
  return names;
}

QColor ParseColor( const QString &text, const QString &key )
{
  // Empty means that no colour is set and gives an invalid QColor, which ColorText writes as empty
  // again.
  if ( text.trimmed().isEmpty() )
    return QColor();
  const QColor color( text.trimmed() );
  // Not caught while reading, so one unreadable colour refuses the whole project file.
  if ( !color.isValid() )
    throw AppError( QStringLiteral( "色を読み取れません: %1=%2" ).arg( key, text ) );
  return color;
}

// 0 stands for a limit that is not set, and WriteProjectFile leaves such a key out.
double ParseScaleKey( const QString &text )
{
  return text.trimmed().isEmpty() ? 0 : ParseScaleText( text );
}

// No style at all and a style with empty values are different results: with nullopt
// CreateProjectLayer applies no vector style to the layer.
std::optional<VectorStyle> ParseStyle( const Section &section )
{
  static const char *keys[] = { "area_color", "outline_color", "outline_width", "line_color", "line_width",
                                "marker_color", "marker_size", "marker_style", "label_field" };
  // A single key is enough, even one without a value.
  bool any = false;
  for ( const char *key : keys )
    any = any || Has( section, key );
  if ( !any )
    return std::nullopt;

  // From here on keys that are missing count as unset: no colour, 0 for widths and sizes. Text
  // that is not a number also becomes 0.
  VectorStyle style;
  style.areaColor = ParseColor( Value( section, "area_color" ), "area_color" );
  style.outlineColor = ParseColor( Value( section, "outline_color" ), "outline_color" );
  style.outlineWidth = Value( section, "outline_width", "0" ).toInt();
  style.lineColor = ParseColor( Value( section, "line_color" ), "line_color" );
  style.lineWidth = Value( section, "line_width", "0" ).toInt();
  style.markerColor = ParseColor( Value( section, "marker_color" ), "marker_color" );
  style.markerSize = Value( section, "marker_size", "0" ).toInt();
  const QString marker = Value( section, "marker_style", "circle" ).trimmed().toLower();
  // A name that is not in the table leaves the marker style that VectorStyle starts with.
  for ( const auto &entry : MarkerNames() )
  {
    if ( entry.second == marker )
      style.markerStyle = entry.first;
  }
  style.labelField = Value( section, "label_field" );
  return style;
}

// An opaque colour is written as #rrggbb, another with its alpha in front: red with alpha 128
// becomes #80ff0000. QColor reads both forms back.
QString ColorText( const QColor &color )
{
  if ( !color.isValid() )
    return QString();
  return color.alpha() == 255 ? color.name( QColor::HexRgb ) : color.name( QColor::HexArgb );
}

// A value runs to the end of its line: line breaks cannot be kept.
QString OneLine( QString text )
{
  // A Windows line end becomes two spaces, one for each character.
  return text.replace( QLatin1Char( '\r' ), QLatin1Char( ' ' ) ).replace( QLatin1Char( '\n' ), QLatin1Char( ' ' ) );
}

// Judges by the suffix alone, without opening the file. It is asked only when the entry names no
// provider; what is not listed here is opened as vector data.
bool LooksLikeRaster( const QString &path )
{
  static const QStringList rasterSuffixes = { "tif", "tiff", "jpg", "jpeg", "png", "jp2", "ecw", "img", "vrt", "bmp", "gif", "sid", "asc" };
  return rasterSuffixes.contains( QFileInfo( path ).suffix().toLower() );
}

QString ResolveFilePart( const QString &source, const QString &baseDir )
{
  // "path|layername=x": only the path part is relative to the project
  const int bar = source.indexOf( QLatin1Char( '|' ) );
  // With the folder /p/maps, "../a.gpkg|layername=x" splits into "../a.gpkg" and "|layername=x"
  // and comes back as "/p/a.gpkg|layername=x". An absolute path keeps its place.
  const QString file = bar < 0 ? source : source.left( bar );
  const QString rest = bar < 0 ? QString() : source.mid( bar );
  const QString resolved = QDir::isAbsolutePath( file ) ? file : QDir( baseDir ).absoluteFilePath( file );
  // Only the file part is cleaned, as the rest is not a path and must stay as it is.
  return QDir::cleanPath( resolved ) + rest;
}

// A line as a message can show it: a file of other bytes than text gives no screenful
// of control characters.
QString Excerpt( const QString &line )
{
  QString shown;
  // The replacement character counts as printable in Qt, so it needs a test of its own.
  for ( const QChar c : line.left( 80 ) )
    shown += c.isPrint() && c != QChar::ReplacementCharacter ? c : QChar( '?' );
  // A line of 200 characters shows its first 80 and the ellipsis; one of exactly 80 is shown
  // whole.
  return line.size() > 80 ? shown + QStringLiteral( "…" ) : shown;
}
} // namespace

bool ProjectLayerEntry::operator==( const ProjectLayerEntry &other ) const
{
  // qFuzzyCompare measures relative to its operands and fails when one is 0, the value of an unset
  // scale, hence the added 1. Scales 1:5000 and 1:5001 differ by about 0.00000004, which is still
  // far above its tolerance, so they count as different.
  return name == other.name && source == other.source && provider == other.provider && visible == other.visible && group == other.group &&
         style == other.style && styleFile == other.styleFile && transparency == other.transparency && qFuzzyCompare( 1 + minScale, 1 + other.minScale ) &&
         qFuzzyCompare( 1 + maxScale, 1 + other.maxScale ) && basemap == other.basemap && hideFromLegend == other.hideFromLegend;
}

// Decides by the suffix only; whether the content fits is found out in ReadProjectFile.
bool IsOwnProjectFile( const QString &path )
{
  const QString suffix = QFileInfo( path ).suffix().toLower();
  return suffix == QLatin1String( "ttkproject" ) || suffix == QLatin1String( "ttkgp" ) || suffix == QLatin1String( "ttkls" );
}

// Works in two passes, lines into sections and then sections into the description. It returns a
// complete description or raises AppError, so a caller never sees half a project.
ProjectDescription ReadProjectFile( const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    throw AppError( QStringLiteral( "プロジェクトファイルを開けません: %1\n%2" ).arg( path, FileFailureReason( file, path, false ) ) );
  const QString text = DecodeText( file.readAll() );

  // sections in file order; [layer] may repeat
  QList<std::pair<QString, Section>> sections;
  // The pair \r\n stands first in the pattern so that it counts as one break; as two it would
  // double the line numbers in the messages.
  const QStringList lines = text.split( QRegularExpression( QStringLiteral( "\r\n|\n|\r" ) ) );
  for ( int number = 0; number < lines.size(); ++number )
  {
    const QString line = lines.at( number ).trimmed();
    // Comments take up a whole line. A # further along belongs to the value, as in
    // area_color=#ff0000.
    if ( line.isEmpty() || line.startsWith( QLatin1Char( '#' ) ) || line.startsWith( QLatin1Char( ';' ) ) )
      continue;
    if ( line.startsWith( QLatin1Char( '[' ) ) && line.endsWith( QLatin1Char( ']' ) ) )
    {
      // Section names are lowered and trimmed, so "[ Layer ]" opens a layer section as well.
      sections.append( { line.mid( 1, line.size() - 2 ).trimmed().toLower(), Section() } );
      continue;
    }
    // Splits at the first equals sign only, because a source may contain more:
    // "source=a.gpkg|layername=x" has the key source and keeps the rest whole.
    const int eq = line.indexOf( QLatin1Char( '=' ) );
    // Refuses a line without an equals sign, one with nothing before it, and any key above the
    // first section.
    if ( eq <= 0 || sections.isEmpty() )
      throw AppError( QStringLiteral( "プロジェクトファイルの形式が正しくありません: %1\n%2 行目: %3" ).arg( path ).arg( number + 1 ).arg( Excerpt( line ) ) );
    sections.last().second.append( { line.left( eq ).trimmed(), line.mid( eq + 1 ).trimmed() } );
  }

  ProjectDescription project;
  bool sawProject = false;
  // Sections with other names are passed over without an error.
  for ( const auto &section : qAsConst( sections ) )
  {
    const Section &values = section.second;
    if ( section.first == QLatin1String( "project" ) )
    {
      // A missing format key reads as empty and is refused too.
      if ( Value( values, "format" ) != QLatin1String( kFormatLine ) )
        throw AppError( QStringLiteral( "このプロジェクトファイルの形式には対応していません: %1" ).arg( path ) );
      sawProject = true;
      const QString crs = Value( values, "crs" );
      // Without a crs key the system stays invalid, and MapViewer::Open then takes that of the
      // first layer that has one.
      if ( !crs.isEmpty() )
      {
        project.crs = QgsCoordinateReferenceSystem( crs );
        if ( !project.crs.isValid() )
          throw AppError( QStringLiteral( "座標系を読み取れません: %1" ).arg( crs ) );
      }
      const QStringList extent = Value( values, "extent" ).split( QLatin1Char( ',' ), Qt::SkipEmptyParts );
      // The order is x minimum, y minimum, x maximum, y maximum, as written below. With another
      // number of parts the extent stays null, which the viewer takes as the full extent.
      if ( extent.size() == 4 )
        project.extent = QgsRectangle( extent[0].toDouble(), extent[1].toDouble(), extent[2].toDouble(), extent[3].toDouble() );
    }
    else if ( section.first == QLatin1String( "layer" ) )
    {
      ProjectLayerEntry entry;
      entry.name = Value( values, "name" );
      entry.source = Value( values, "source" );
      entry.provider = Value( values, "provider" );
      // A layer is visible unless the file says otherwise, while basemap and hide_from_legend are
      // off unless it says so.
      entry.visible = Flag( Value( values, "visible" ), true );
      entry.group = Value( values, "group" );
      entry.style = ParseStyle( values );
      entry.styleFile = Value( values, "style_file" );
      entry.transparency = Value( values, "transparency", "100" ).toInt();
      entry.minScale = ParseScaleKey( Value( values, "min_scale" ) );
      entry.maxScale = ParseScaleKey( Value( values, "max_scale" ) );
      entry.basemap = Flag( Value( values, "basemap" ), false );
      entry.hideFromLegend = Flag( Value( values, "hide_from_legend" ), false );
      // A layer without a source could never be opened, so the file is refused here rather than at
      // loading.
      if ( entry.source.isEmpty() )
        throw AppError( QStringLiteral( "レイヤーのデータソースがありません: %1 (%2)" ).arg( path, entry.name ) );
      project.layers.append( entry );
    }
  }
  // a layer file (.ttkls) may hold a single [layer] without [project]
  const bool layerFile = QFileInfo( path ).suffix().compare( QLatin1String( "ttkls" ), Qt::CaseInsensitive ) == 0;
  // The exception needs exactly one layer: a .ttkls without [project] that holds none or two is
  // refused, and so is any other suffix without [project].
  if ( !sawProject && !( layerFile && project.layers.size() == 1 ) )
    throw AppError( QStringLiteral( "プロジェクトファイルの形式が正しくありません: %1" ).arg( path ) );
  return project;
}

// Collects the whole text in memory before it touches the file. Layers are written in list order,
// which is the drawing order from the bottom up, so reading gives back the same stack.
void WriteProjectFile( const QString &path, const ProjectDescription &project )
{
  QStringList out;
  out << QStringLiteral( "# GIS Orvanta Synchronize project" );
  out << QStringLiteral( "[project]" );
  out << QStringLiteral( "format=%1" ).arg( QLatin1String( kFormatLine ) );
  // A system without an authority code, such as a user's own, is written out as WKT; an invalid
  // one leaves the key out.
  if ( project.crs.isValid() )
    out << QStringLiteral( "crs=%1" ).arg( project.crs.authid().isEmpty() ? project.crs.toWkt() : project.crs.authid() );
  // The 'f' format keeps large coordinates free of exponents: 1234567.5 is written as 1234567.500.
  if ( !project.extent.isNull() )
    out << QStringLiteral( "extent=%1,%2,%3,%4" )
             .arg( project.extent.xMinimum(), 0, 'f', 3 )
             .arg( project.extent.yMinimum(), 0, 'f', 3 )
             .arg( project.extent.xMaximum(), 0, 'f', 3 )
             .arg( project.extent.yMaximum(), 0, 'f', 3 );

  for ( const ProjectLayerEntry &entry : project.layers )
  {
    out << QString() << QStringLiteral( "[layer]" );
    out << QStringLiteral( "name=%1" ).arg( OneLine( entry.name ) );
    QString source = entry.source;
    if ( entry.provider == QLatin1String( "postgres" ) || entry.provider == QLatin1String( "mssql" ) )
    {
      // a password never goes into the file: connections use a service or the auth database
      QgsDataSourceUri uri( source );
      // The source is rebuilt only when it holds a password; otherwise it goes out exactly as it
      // came in.
      if ( !uri.password().isEmpty() )
      {
        uri.setPassword( QString() );
        // The false leaves a reference to the auth database as a reference; expanding it would put
        // the stored login into the text.
        source = uri.uri( false );
      }
    }
    out << QStringLiteral( "source=%1" ).arg( OneLine( source ) );
    // Without this key CreateProjectLayer picks the provider from the file's suffix.
    if ( !entry.provider.isEmpty() )
      out << QStringLiteral( "provider=%1" ).arg( entry.provider );
    out << QStringLiteral( "visible=%1" ).arg( entry.visible ? 1 : 0 );
    if ( !entry.group.isEmpty() )
      out << QStringLiteral( "group=%1" ).arg( OneLine( entry.group ) );
    // All style keys are written, even empty ones, so that ParseStyle finds a style again. An
    // entry without a style writes none of them and reads back as nullopt.
    if ( entry.style )
    {
      const VectorStyle &s = *entry.style;
      out << QStringLiteral( "area_color=%1" ).arg( ColorText( s.areaColor ) );
      out << QStringLiteral( "outline_color=%1" ).arg( ColorText( s.outlineColor ) );
      out << QStringLiteral( "outline_width=%1" ).arg( s.outlineWidth );
      out << QStringLiteral( "line_color=%1" ).arg( ColorText( s.lineColor ) );
      out << QStringLiteral( "line_width=%1" ).arg( s.lineWidth );
      out << QStringLiteral( "marker_color=%1" ).arg( ColorText( s.markerColor ) );
      out << QStringLiteral( "marker_size=%1" ).arg( s.markerSize );
      for ( const auto &name : MarkerNames() )
      {
        if ( name.first == s.markerStyle )
          out << QStringLiteral( "marker_style=%1" ).arg( name.second );
      }
      out << QStringLiteral( "label_field=%1" ).arg( OneLine( s.labelField ) );
    }
    if ( !entry.styleFile.isEmpty() )
      out << QStringLiteral( "style_file=%1" ).arg( OneLine( entry.styleFile ) );
    out << QStringLiteral( "transparency=%1" ).arg( entry.transparency );
    // Leaves out an unset limit, which also keeps 0 out of the division. A minScale of 0.0002 is
    // written as 1:5000; the denominator is rounded to a whole number.
    if ( entry.minScale > 0 )
      out << QStringLiteral( "min_scale=1:%1" ).arg( 1 / entry.minScale, 0, 'f', 0 );
    if ( entry.maxScale > 0 )
      out << QStringLiteral( "max_scale=1:%1" ).arg( 1 / entry.maxScale, 0, 'f', 0 );
    out << QStringLiteral( "basemap=%1" ).arg( entry.basemap ? 1 : 0 );
    out << QStringLiteral( "hide_from_legend=%1" ).arg( entry.hideFromLegend ? 1 : 0 );
  }
  // The empty last item makes the joined text end with a line break.
  out << QString();

  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure on
  // the way leaves the existing project file as it was.
  QSaveFile file( path );
  if ( !file.open( QIODevice::WriteOnly ) || file.write( out.join( QLatin1Char( '\n' ) ).toUtf8() ) < 0 || !file.commit() )
    throw AppError( QStringLiteral( "プロジェクトファイルを書き込めません: %1\n%2" ).arg( path, FileFailureReason( file, path, true ) ) );
}

// Returns null with the reason in error when the layer cannot be opened, and a layer with a text
// in error when it opened damaged. On plain success error is not touched, so the caller should
// pass it in empty. It may be null.
std::unique_ptr<QgsMapLayer> CreateProjectLayer( const ProjectLayerEntry &entry, const QString &baseDir, QString *error )
{
  QString provider = entry.provider;
  QString source = entry.source;
  // These sources name a server or service and not a file: they are neither resolved against the
  // project's folder nor looked up on disk.
  const bool isConnection = provider == QLatin1String( "postgres" ) || provider == QLatin1String( "mssql" ) || provider == QLatin1String( "wms" ) ||
                            provider == QLatin1String( "wfs" ) || source.startsWith( QLatin1String( "PG:" ) );
  if ( !isConnection )
  {
    source = ResolveFilePart( source, baseDir );
    // The guess runs only for files and never replaces a provider given in the entry.
    if ( provider.isEmpty() )
      provider = LooksLikeRaster( source ) ? QStringLiteral( "gdal" ) : QStringLiteral( "ogr" );
  }

  // The file tests need the bare path: "/p/a.gpkg|layername=x" gives "/p/a.gpkg".
  const QString file = isConnection ? QString() : source.section( QLatin1Char( '|' ), 0, 0 );
  if ( !isConnection && !QFileInfo::exists( file ) )
  {
    // Shows the resolved path, so the user sees where the file was looked for.
    if ( error )
      *error = QStringLiteral( "%1: ファイルがありません (%2)" ).arg( entry.name, file );
    return nullptr;
  }
  // Tested before the provider gets to open the file, and the message is the one ShapefileProblem
  // gives.
  if ( provider == QLatin1String( "ogr" ) && ShapefileUnopenable( file ) )
  {
    if ( error )
      *error = QStringLiteral( "%1: %2" ).arg( entry.name, ShapefileProblem( file ).value_or( QString() ) );
    return nullptr;
  }

  std::unique_ptr<QgsMapLayer> layer;
  const QStringList rasterProviders = { "gdal", "wms", "wcs" };
  // Has to stand ahead of the constructors below, because they open the source and the messages
  // wanted are those of that opening.
  GdalErrorCollector gdalErrors;
  if ( rasterProviders.contains( provider ) )
    layer = std::make_unique<QgsRasterLayer>( source, entry.name, provider );
  else
    layer = std::make_unique<QgsVectorLayer>( source, entry.name, provider );

  if ( !layer->isValid() )
  {
    // GDAL's own words say most about a damaged file
    const QString reason = gdalErrors.Messages().value( 0 );
    if ( error )
      *error = reason.isEmpty() ? QStringLiteral( "%1: データソースを開けません (%2)" ).arg( entry.name, entry.source )
                                : QStringLiteral( "%1: データソースを開けません (%2: %3)" ).arg( entry.name, entry.source, reason );
    return nullptr;
  }
  // The layer is still returned below, so a text in error does not mean failure here.
  if ( provider == QLatin1String( "ogr" ) && error )
  {
    // a truncated file opens and shows what can be read; the user hears why it is short
    if ( const std::optional<QString> problem = ShapefileProblem( file ) )
      *error = QStringLiteral( "%1: %2" ).arg( entry.name, *problem );
  }

  // A raster layer passes over the style keys of its entry.
  if ( auto *vector = qobject_cast<QgsVectorLayer *>( layer.get() ) )
  {
    if ( entry.style )
      ApplyVectorStyle( vector, *entry.style );
  }
  // Loaded after the style keys, so the style file wins where both set the same thing.
  if ( !entry.styleFile.isEmpty() )
  {
    bool ok = false;
    layer->loadNamedStyle( ResolveFilePart( entry.styleFile, baseDir ), ok );
  }
  // These come after the style file because a named style can bring its own opacity and scale
  // range; the values of the entry have the last word.
  SetLayerTransparency( layer.get(), entry.transparency );
  SetLayerScaleRange( layer.get(), entry.minScale, entry.maxScale );
  SetBasemap( layer.get(), entry.basemap );
  SetHiddenFromLegend( layer.get(), entry.hideFromLegend );
  return layer;
}
