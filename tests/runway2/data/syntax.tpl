Literal [[PAGENUM] and ] outside, [[[[ doubled twice.
Quotes: [REPEAT 2 "a b "]|[REPEAT 1 'x "y" [[z]']|[REPEAT 1 "say \"hi\""]
Nested: [REPEAT 2 [MULT 2 3]]|[ISEQUAL [PLUS 1 1] 2 "two yes" no]|[REPEAT [PLUS 1 1] [REPEAT 2 ab]]
Argument brackets: [REPEAT 2 "[[x]"]|[REPEAT 2 [[y]]|[REPEAT 1 "[[PAGENUM]"]
White space: [REPEAT	2	t]|[REPEAT
2
n]|[REPEAT2v]|[REPEAT2f]|[REPEAT2r]|[   REPEAT   3   s   ]|[REPEAT 2 x ]
Nine arguments: <[WIDGETKEY 1 2 3 4 5 6 7 8 9]>|[ISEQUAL a A "" no]|[ISEQUAL Yes no "" "differ"]
Unicode: [REPEAT 2 é中]|[CLEAN_FILENAME "/x/a[[b]&é c.pdf"]
