/*
 * Runs a private copy of the program as a child process and can give that copy another update
 * address. The constructor makes the copy, SetUpdateAddress overwrites it with patched bytes, and
 * Run starts it and collects exit code and output, so the address has to be set before the run it
 * should affect.
 */
#include "child_program.h"

#include "platform/version_block.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

ChildProgram::ChildProgram( const QString &program )
{
  QFile::copy( program.isEmpty() ? QStringLiteral( ORVANTA_PROGRAM ) : program, Program() );
  QFile::setPermissions( Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
}

QProcessEnvironment ChildProgram::Environment( const QProcessEnvironment &extra )
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( "QT_QPA_PLATFORM", "offscreen" );
  // Inserted last, so a test can override any variable, the platform included.
  environment.insert( extra );
  return environment;
}

ChildRun ChildProgram::Run( const QStringList &arguments, int timeoutMs, const QProcessEnvironment &extra ) const
{
  ChildRun run;
  QProcess child;
  child.setProcessEnvironment( Environment( extra ) );
  child.start( Program(), arguments );
  run.ended = child.waitForFinished( timeoutMs );
  if ( !run.ended )
  {
    child.kill();
    // Waits for the killed process to be gone before its output is read.
    child.waitForFinished();
  }
  // A crash or a kill has no exit code of its own and is reported as -1.
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.errors = QString::fromLocal8Bit( child.readAllStandardError() );
  run.output = QString::fromLocal8Bit( child.readAllStandardOutput() );
  return run;
}

void WriteProgramWithUpdateAddress( const QString &target, const QString &address )
{
  // Reads the real program and not the target, so a second call starts from the unpatched block.
  QFile source( QStringLiteral( ORVANTA_PROGRAM ) );
  ASSERT_TRUE( source.open( QIODevice::ReadOnly ) );
  QByteArray bytes = source.readAll();
  const QByteArray section = ReadElfSection( source.fileName(), VersionBlock::kSectionName );
  const int at = bytes.indexOf( section );
  ASSERT_GE( at, 0 );
  QByteArray block = VersionBlock::compose( { { "\\VarFileInfo\\Translation", "04B00411" },
                                              { "\\StringFileInfo\\041104B0\\FileVersion", ORVANTA_VERSION },
                                              { "\\StringFileInfo\\041104B0\\InternalName", address } } );
  // Strictly smaller, to leave room for at least one closing NUL. Padding to the old size keeps
  // every later offset in the executable valid.
  ASSERT_LT( block.size(), section.size() ) << "the address must fit the block";
  block.append( QByteArray( section.size() - block.size(), '\0' ) ); // what follows a NUL is ignored
  bytes.replace( at, section.size(), block );
  QFile out( target );
  ASSERT_TRUE( out.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  out.write( bytes );
  out.close();
  QFile::setPermissions( target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
}

void ChildProgram::SetUpdateAddress( const QString &address )
{
  WriteProgramWithUpdateAddress( Program(), address );
}
