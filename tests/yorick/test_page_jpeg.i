/* page_read of JPEG pages, grey and colour, written by yorick-z's
   jpeg_write. */
include, "page.i", 1;

tmp = "page_jpeg_test_tmp.jpg";
grey = char(indgen(0:250:10)(, -:1:12));
jpeg_write, tmp, grey, [], 100;
back = page_read(tmp);
check, "read grey JPEG", structof(back) == char && allof(abs(long(back) - grey) <= 3);
colour = array(char, 3, 26, 12);
colour(1, , ) = grey;
colour(2, , ) = 255 - grey;
colour(3, , ) = 77;
jpeg_write, tmp, colour, [], 100;
back = page_read(tmp);
luma = img_convert(colour, IMG_UINT8);
check, "read colour JPEG", allof(dimsof(back) == dimsof(luma)) && allof(abs(long(back) - luma) <= 4);
/* a file that starts like a JPEG and is not one: the reader's error */
f = open(tmp, "wb");
_write, f, 0, char([0xff, 0xd8, 0xff, 0, 1, 2, 3, 4, 5]);
close, f;
check, "a broken JPEG raises an error", error_of("page_read, tmp;") != string(0);
remove, tmp;
