// A program whose version block has string fields but no translation table.
__attribute__( ( used, section( ".orvanta_version" ) ) ) const char kBlock[] =
  "ORVANTA-VERSIONINFO 1\n"
  "\\StringFileInfo\\041104B0\\FileVersion=9.9.9.9\n";

int main()
{
  return kBlock[0] == 'O' ? 0 : 1;
}
