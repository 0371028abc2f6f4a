// quire: the e-book reader. Everything happens in the app library.
#include "app/ReaderProgram.h"

int main(int argc, char** argv) {
  return quire::RunReaderProgram(argc, argv);
}
