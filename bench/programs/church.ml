(* The same Church-numeral count as church.vl, church.py and church.lua:
   2^20 increments. *)
let twice f = fun x -> f (f x)
let four f = twice (twice f)
let sixteen f = four (four f)
let k f = sixteen (sixteen f)
let inc x = x + 1
let () = print_int (sixteen (k (k inc)) 0); print_newline ()
