|SLD.data.version|1
game.asm|1||0|-1|-1|Z|pages.size:16384,pages.count:8,slots.count:4,slots.adr:0,16384,32768,49152
game.asm|9||0|2|32768|L|,start,
game.asm|11||0|2|32770|L|,loop,,+used
game.asm|14||0|2|32772|L|,a_rather_long_name,
game.asm|7||0|-1|16|L|,SIZE,,+equ
game.asm|9|game.asm|9|2|32768|T|
game.asm|10|game.asm|10|2|32770|K|!assert a == 5
game.asm|11|game.asm|11|2|32770|T|
game.asm|12|game.asm|12|2|32772|K|!debug "a;b"
game.asm|13|game.asm|13|2|32772|K|!watch
game.asm|15|game.asm|15|2|32772|T|
