# The viewer's tests are registered here with veradiroz_add_qt_test().
